// 32-bit pointer slots of the control structures (PTR32 in os2ctl.h).
//
// A pointer stored in a 32-bit field is replaced by a number: kFirstToken
// plus the index of its address in a process-wide table. The same address
// always gets the same number, so the table grows only with the distinct
// addresses ever stored; an address is never forgotten, which keeps a
// number valid for as long as anybody holds it. Values below kFirstToken
// stand for themselves, both ways: the order constants that OS/2 passes
// as pointers (CMA_FIRST, CMA_END, ...) read the same whichever way they
// were stored.
#include <os2ctl.h>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr uintptr_t kFirstToken = 0x10000;

struct ptr32_table {
  std::mutex lock;
  std::vector<const void*> by_value;  // value - kFirstToken -> address
  std::unordered_map<const void*, ULONG> by_address;
};

ptr32_table& table() {
  static ptr32_table* t = new ptr32_table;  // lives to the end of the process
  return *t;
}

}  // namespace

ULONG os2_ptr32_encode(const void* p) {
  if (reinterpret_cast<uintptr_t>(p) < kFirstToken) return static_cast<ULONG>(reinterpret_cast<uintptr_t>(p));
  ptr32_table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto [it, added] = t.by_address.try_emplace(p, 0);
  if (added) {
    t.by_value.push_back(p);
    it->second = static_cast<ULONG>(kFirstToken + t.by_value.size() - 1);
  }
  return it->second;
}

void* os2_ptr32_decode(ULONG value) {
  if (value < kFirstToken) return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
  ptr32_table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  if (value - kFirstToken >= t.by_value.size()) return nullptr;
  return const_cast<void*>(t.by_value[value - kFirstToken]);
}
