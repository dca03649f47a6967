#pragma once
// Binding the positional and keyword arguments of a call to the parameters of a text signature.
// The work is done by two plain functions over a small runtime description (`CallSpec`), so the
// per-method templates stay thin and argument binding allocates nothing.
#include <cstddef>
#include <string>

#include "python/bind/errors.hpp"
#include "python/bind/signature.hpp"

namespace tovu::py {

struct CallSpec {
    const char* name = nullptr;  // the function's name, for TypeError messages
    std::size_t n_param = 0;
    std::size_t n_positional = 0;        // parameters before '*'
    const std::string* names = nullptr;  // n_param names
    PyObject** interned = nullptr;       // n_param interned names, compared by identity first
    PyObject** defaults = nullptr;  // n_param defaults; nullptr where the parameter is required
};

// Fills slots[0..n_param) with borrowed references to the arguments (defaults for omitted ones).
// Raises TypeError for too many positional arguments, an unexpected or repeated keyword, or a
// missing required argument.
void bind_vectorcall(const CallSpec& spec, PyObject** slots, PyObject* const* args,
                     std::size_t nargs, PyObject* kwnames);
void bind_tuple_dict(const CallSpec& spec, PyObject** slots, PyObject* args, PyObject* kwargs);

// The value of a default written in a text signature: None, True, False or an integer.
PyObject* default_from_text(std::string_view text);

// One CallSpec per distinct signature text, filled when the first method using it is registered.
template <TextSig S>
struct SpecFor {
    using Sig = ParsedSig<S>;
    static constexpr std::size_t n = Sig::n_param == 0 ? 1 : Sig::n_param;
    static inline std::string fn_name;
    static inline std::string names[n];
    static inline PyObject* interned[n] = {};
    static inline PyObject* defaults[n] = {};
    static inline CallSpec spec{};

    static const CallSpec& get() {
        if (spec.name == nullptr) init();
        return spec;
    }

  private:
    static void init() {
        fn_name = std::string(Sig::name());
        for (std::size_t i = 0; i < Sig::n_param; ++i) {
            const ParamSpec& p = Sig::params[i];
            names[i] = std::string(Sig::slice(p.name));
            interned[i] = check(PyUnicode_InternFromString(names[i].c_str()));
            if (!p.default_text.empty())
                defaults[i] = default_from_text(Sig::slice(p.default_text));
        }
        spec =
            CallSpec{fn_name.c_str(), Sig::n_param, Sig::n_positional, names, interned, defaults};
    }
};

}  // namespace tovu::py
