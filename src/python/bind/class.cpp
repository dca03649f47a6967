#include "python/bind/class.hpp"

#include <cstring>

namespace tovu::py {

namespace {
PyObject* builtins_name() {
    static PyObject* name = check(PyUnicode_InternFromString("builtins"));
    return name;
}
}  // namespace

ClassSpec::ClassSpec(const char* name, const char* description, Subclass subclass)
    : name_(name), description_(description), subclass_(subclass) {}

const char* ClassSpec::intern(std::string text) {
    return texts_.emplace_back(std::move(text)).c_str();
}

// A name bound twice would silently keep one of the two bindings: refused when the module loads.
void ClassSpec::claim(std::string_view member) {
    if (!members_.insert(std::string(member)).second)
        throw InternalError(std::string("class ") + name_ + " binds '" + std::string(member) +
                            "' twice");
}

void ClassSpec::add_method(std::string_view name, FastCallKw fn, int extra_flags,
                           std::string_view signature, const char* doc) {
    claim(name);
    const char* method_name = intern(std::string(name));
    const char* full_doc = intern(std::string(signature) + "\n--\n\n" + doc);
    // CPython calls the function through the flags' calling convention, not through PyCFunction.
    methods_.push_back(PyMethodDef{method_name,
                                   reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)),
                                   METH_FASTCALL | METH_KEYWORDS | extra_flags, full_doc});
}

void ClassSpec::add_property(const char* name, ::getter fn, const char* doc) {
    claim(name);
    getset_.push_back(PyGetSetDef{name, fn, nullptr, doc, nullptr});
}

void ClassSpec::add_slot(int id, void* fn) {
    claim("slot " + std::to_string(id));
    slots_.push_back(PyType_Slot{id, fn});
}

void ClassSpec::add_class_attr(const char* name, std::function<Owned()> make) {
    claim(name);
    class_attrs_.emplace_back(name, std::move(make));
}

PyTypeObject* ClassSpec::create(int basicsize, destructor dealloc, PyTypeObject** registry) {
    methods_.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    getset_.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
    const char* doc = ctor_signature_.empty()
                          ? description_
                          : intern(std::string(ctor_signature_) + "\n--\n\n" + description_);
    std::vector<PyType_Slot> slots = slots_;
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc)});
    slots.push_back({Py_tp_doc, const_cast<char*>(doc)});
    slots.push_back({Py_tp_methods, methods_.data()});
    slots.push_back({Py_tp_getset, getset_.data()});
    slots.push_back({0, nullptr});

    unsigned int flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;
    if (subclass_ == Subclass::Yes) flags |= Py_TPFLAGS_BASETYPE;
    if (ctor_signature_.empty()) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    // Classes carry their bare name and declare no module. CPython warns about a type created
    // without a module (a DeprecationWarning, an import failure under `-W error`), so the type is
    // created under a dotted name and then given back its bare name, and its `__module__` is
    // "builtins", which is what the interpreter reports for types that declare no module (and
    // which keeps the class's repr as the bare name).
    const std::string dotted = std::string("tovu.") + name_;
    PyType_Spec spec{dotted.c_str(), basicsize, 0, flags, slots.data()};

    Owned type(check(PyType_FromSpec(&spec)));
    PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(type.get());
    tp->tp_name = strrchr(tp->tp_name, '.') + 1;  // a suffix of the type's own copy of the name
    if (PyDict_SetItemString(tp->tp_dict, "__module__", builtins_name()) < 0)
        throw ErrorAlreadySet{};
    *registry = tp;
    try {
        for (auto& [name, make] : class_attrs_) {
            // The type is immutable to Python code; its dict is filled here, once.
            Owned value = make();
            if (PyDict_SetItemString(tp->tp_dict, name, value.get()) < 0) throw ErrorAlreadySet{};
        }
    } catch (...) {
        *registry = nullptr;
        throw;
    }
    PyType_Modified(tp);
    if (restore_ != nullptr) register_pickled_class(tp, restore_, !class_attrs_.empty());
    return reinterpret_cast<PyTypeObject*>(type.release());
}

}  // namespace tovu::py
