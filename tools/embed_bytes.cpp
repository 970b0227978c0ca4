// Build step: writes a C++ source that defines a function answering a
// file's bytes, held in a constant array (nothing runs before main).
//   embed_bytes <input file> <output .cpp> <namespace> <function name>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: embed_bytes <input> <output.cpp> <namespace> <function>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "embed_bytes: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(argv[2], std::ios::binary);
  out << "// Generated from " << argv[1] << " by embed_bytes; do not edit.\n"
      << "#include <string_view>\n\nnamespace " << argv[3] << " {\nnamespace {\n"
      << "constexpr unsigned char kBytes[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n";
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
  }
  out << "0};\n}  // namespace\n\nstd::string_view " << argv[4] << "() {\n"
      << "  return {reinterpret_cast<const char*>(kBytes), " << bytes.size() << "};\n}\n\n}  // namespace "
      << argv[3] << "\n";
  return out ? 0 : 1;
}
