// Measures what reading a request near the console limit (MAX_REQUEST_BYTES)
// costs: the peak of heap memory allocated while deserialize_request runs,
// beyond the input text itself, and the time taken. Built and run by
// `scripts/fuzz-reader.sh --memory`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "contract/reader.h"
#include "util/limits.h"

namespace {

// Bytes requested through operator new and not yet released, without the size header or malloc's
// own overhead.
size_t g_live = 0;
size_t g_peak = 0;

}  // namespace

void* operator new(size_t size) {
  // Two size_t of extra room hold the block's size in front of it, so that delete can subtract it.
  // Only one is used; the second keeps the returned address aligned to 16 bytes on a 64-bit
  // platform.
  void* p = std::malloc(size + sizeof(size_t) * 2);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = size;
  g_live += size;
  if (g_live > g_peak) g_peak = g_live;
  return static_cast<char*>(p) + sizeof(size_t) * 2;
}
void operator delete(void* p) noexcept {
  // Deleting null must do nothing, and there is no header in front of it to read.
  if (!p) return;
  char* base = static_cast<char*>(p) - sizeof(size_t) * 2;
  g_live -= *reinterpret_cast<size_t*>(base);
  std::free(base);
}
// Sized deletes must take the same path, because the pointer malloc returned lies before the one
// given here.
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr size_t kLimit = orvex::limits::MAX_REQUEST_BYTES;

// `head` + as many `item` as fit (joined by commas) + `tail`, at most kLimit.
std::string build(const std::string& head, const std::string& item, const std::string& tail) {
  std::string text = head;
  const size_t room = kLimit - head.size() - tail.size();
  // n items need n - 1 commas, hence the + 1 on both sides. With room for 11 bytes and the 5-byte
  // item [1,2], 12 / 6 gives 2 items, which fill 5 + 1 + 5 = 11 bytes.
  const size_t count = (room + 1) / (item.size() + 1);
  text.reserve(kLimit);
  for (size_t i = 0; i < count; ++i) {
    if (i) text += ',';
    text += item;
  }
  text += tail;
  return text;
}

void measure(const char* name, const std::string& text) {
  const size_t before = g_live;
  // Restarting the peak from the current level leaves the input text, already allocated, out of
  // the figure.
  g_peak = g_live;
  const auto start = std::chrono::steady_clock::now();
  auto request = orvex::contract::deserialize_request(std::string_view(text));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double extra = static_cast<double>(g_peak - before);
  std::printf("%-34s %6.1f MB input  peak +%7.1f MB (%.2fx input)  %.2f s  %s\n", name,
              text.size() / 1e6, extra / 1e6, extra / static_cast<double>(text.size()), seconds,
              request ? "read" : request.error().substr(0, 60).c_str());
}

}  // namespace

// Each text is complete before measure is entered, so building it adds nothing to the reported
// peak or time.
int main() {
  measure("numbers in an ignored member", build(R"({"command":"snapshot","x":[)", "1", "]}"));
  measure("nested arrays in an ignored member",
          build(R"({"command":"snapshot","x":[)", "[[[[],[]]]]", "]}"));
  // The text around the payload takes 45 bytes, so reserving 48 keeps the request just under the
  // limit.
  measure("one long backup text",
          R"({"command":"restore_backup","data_base64":")" + std::string(kLimit - 48, 'A') + "\"}");
  measure("many unknown members", build(R"({"command":"snapshot",)", R"("k":1)", "}"));
  measure("multi_order lines [1,2]",
          build(R"({"command":"warehouse_operation","operation":{"action":"multi_order","kind":"sale",)"
                R"("reference":"r","partner":"p","location":1,"notes":"","lines":[)",
                "[1,2]", "]}}"));
  measure("fulfil lines [1,2,3]",
          build(R"({"command":"warehouse_operation","operation":{"action":"fulfill_order","lines":[)",
                "[1,2,3]", "]}}"));
  measure("import rows (records of 192 bytes)",
          build(R"({"command":"import_products","location":1,"rows":[)", R"(["name","sku"])", "]}"));
  measure("one long number", R"({"command":"snapshot","x":)" + std::string(kLimit - 30, '7') + "}");
  return 0;
}
