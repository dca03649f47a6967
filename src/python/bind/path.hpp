#pragma once
// A file-system path argument: whatever `open()` takes as a name. A str is encoded with the file
// system's encoding and its error handler (so names read from `os.listdir`, surrogate-escaped
// bytes included, come back as the same bytes), bytes are taken as they are, and an os.PathLike
// (pathlib.Path) gives its `__fspath__()`. Anything else is a TypeError, and a name with a NUL
// byte, which the system would cut short, a ValueError, both naming the parameter.
#include <string>

#include "python/bind/convert.hpp"

namespace tovu::py {

struct Path {
    Owned given;  // the argument as passed, which error messages name
    std::string bytes;
};

Path to_path(PyObject* obj, const char* param);

template <>
struct Arg<Path> {
    static Path convert(PyObject* obj, const char* param) { return to_path(obj, param); }
};

// Raises the OSError (FileNotFoundError, PermissionError, ... by the error number) for a failure
// on `path`: with `message` as its text, or the system's own description when it is empty.
[[noreturn]] void raise_os_error(int err, const std::string& message, const Path& path);

}  // namespace tovu::py
