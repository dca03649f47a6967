/*
 * Binds a call's arguments to the parameters a CallSpec describes, filling one borrowed pointer
 * per parameter in `slots`. Both entry points take the same path: take_positional copies the
 * positional arguments and clears every other slot, take_keyword places each keyword by name, and
 * fill_defaults puts defaults into whatever is still empty. The order matters because a null slot
 * means "not given yet": keywords rely on it to spot repeats, and defaults rely on it to find
 * omissions.
 */
#include "python/bind/args.hpp"

namespace tovu::py {

namespace {

std::string fn_label(const CallSpec& spec) { return std::string(spec.name) + "()"; }

std::ptrdiff_t find_param(const CallSpec& spec, PyObject* key) {
    // A keyword that is the very object of an interned name matches here with no string
    // comparison; otherwise the names are compared by content below.
    for (std::size_t i = 0; i < spec.n_param; ++i)
        if (spec.interned[i] == key) return static_cast<std::ptrdiff_t>(i);
    // Only keys that miss the identity pass reach this check, so a non-str key (possible through a
    // ** dict) is refused here.
    if (!PyUnicode_Check(key)) throw_error(PyExc_TypeError, "keywords must be strings");
    for (std::size_t i = 0; i < spec.n_param; ++i)
        if (PyUnicode_CompareWithASCIIString(key, spec.names[i].c_str()) == 0)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

void take_positional(const CallSpec& spec, PyObject** slots, PyObject* const* args,
                     std::size_t nargs) {
    if (nargs > spec.n_positional) {
        throw_error(PyExc_TypeError,
                    fn_label(spec) + " takes at most " + std::to_string(spec.n_positional) +
                        " positional argument" + (spec.n_positional == 1 ? "" : "s") + " (" +
                        std::to_string(nargs) + " given)");
    }
    // With 3 parameters and 1 positional argument, slots become {args[0], null, null}.
    for (std::size_t i = 0; i < spec.n_param; ++i) slots[i] = i < nargs ? args[i] : nullptr;
}

void take_keyword(const CallSpec& spec, PyObject** slots, PyObject* key, PyObject* value) {
    const std::ptrdiff_t i = find_param(spec, key);
    if (i < 0) {
        // %U formats any str, including one that has no UTF-8 form.
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", spec.name,
                     key);
        throw ErrorAlreadySet{};
    }
    // Catches a name given twice, such as f(1, x=2) where x is also the first parameter.
    if (slots[i] != nullptr) {
        throw_error(PyExc_TypeError,
                    fn_label(spec) + " got multiple values for argument '" + spec.names[i] + "'");
    }
    slots[i] = value;
}

void fill_defaults(const CallSpec& spec, PyObject** slots) {
    for (std::size_t i = 0; i < spec.n_param; ++i) {
        if (slots[i] != nullptr) continue;
        if (spec.defaults[i] == nullptr) {
            throw_error(PyExc_TypeError, fn_label(spec) + " missing required argument '" +
                                             spec.names[i] + "' (pos " + std::to_string(i + 1) +
                                             ")");
        }
        slots[i] = spec.defaults[i];
    }
}

}  // namespace

void bind_vectorcall(const CallSpec& spec, PyObject** slots, PyObject* const* args,
                     std::size_t nargs, PyObject* kwnames) {
    take_positional(spec, slots, args, nargs);
    if (kwnames != nullptr) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k)
            take_keyword(spec, slots, PyTuple_GET_ITEM(kwnames, k), args[nargs + k]);
    }
    fill_defaults(spec, slots);
}

void bind_tuple_dict(const CallSpec& spec, PyObject** slots, PyObject* args, PyObject* kwargs) {
    take_positional(spec, slots, &PyTuple_GET_ITEM(args, 0),
                    static_cast<std::size_t>(PyTuple_GET_SIZE(args)));
    if (kwargs != nullptr) {
        Py_ssize_t pos = 0;
        PyObject* key;
        PyObject* value;
        while (PyDict_Next(kwargs, &pos, &key, &value)) take_keyword(spec, slots, key, value);
    }
    fill_defaults(spec, slots);
}

PyObject* default_from_text(std::string_view text) {
    // The singletons are returned without a new reference, since slots hold borrowed references.
    if (text == "None") return Py_None;
    if (text == "True") return Py_True;
    if (text == "False") return Py_False;
    // A copy is made because PyLong_FromString reads up to a terminating null, which a string_view
    // need not have.
    const std::string digits(text);
    // Kept for the life of the process, like the type objects that refer to it.
    return check(PyLong_FromString(digits.c_str(), nullptr, 10));
}

}  // namespace tovu::py
