/*
 * Binds the C++ Map to a Python class Map that can be subclassed and pickled, built with no
 * arguments, whose len() is its count.
 */
#include "python/container/map.hpp"

#include "python/bind/class.hpp"
#include "tovu/container/map.hpp"

namespace tovu::py::container {

using tovu::container::Map;

namespace {

Map make_map() { return Map{}; }
Count map_len(Ref<Map> self) { return self->count(); }
// sizeof(Box<Map>) counts the Python object holding the Map inline, and heap_bytes adds the tables
// it owns outside it.
Count map_sizeof(Ref<Map> self) { return sizeof(Box<Map>) + self->heap_bytes(); }

}  // namespace

PyTypeObject* map_class() {
    return ClassBuilder<Map>("Map", "A Map wrapper for Python.", Subclass::Yes)
        .constructor<&make_map, "Map()">()
        .len<&map_len>()
        .pickle()
        .method<&map_sizeof, "__sizeof__($self)">(
            "Size of the object in memory, in bytes, including its tables.")
        .build();
}

}  // namespace tovu::py::container
