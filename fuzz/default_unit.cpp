// The standalone fuzz build links the reader without the catalogue (and so
// without SQLite); this stands in for inventory::default_unit.
#include <string>

namespace orvex::inventory {
std::string default_unit() { return "pcs"; }
}  // namespace orvex::inventory
