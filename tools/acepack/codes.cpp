// Huffman code widths, code assignment and width tables.
#include "tools/acepack/codes.h"

#include <algorithm>
#include <utility>

namespace acepack::detail {

// ---------------------------------------------------------------- code order

bool assign_codes(int max_width, int n, uint8_t* widths, uint16_t* codes) {
  for (int s = 0; s <= n; ++s) codes[s] = 0;
  return ace_assign_codes(max_width, n, widths, [&](uint16_t symbol, int width, int first) {
    // The code is the top width bits of the max_width-bit table index: with max_width 11, width 3
    // and first 1280, it is 1280 >> 8 = 5, binary 101.
    codes[symbol] = static_cast<uint16_t>(first >> (max_width - width));
  });
}

// ---------------------------------------------------------------- widths

void limited_widths(const uint32_t* freqs, int count, int max_width, uint8_t* widths) {
  struct tree_node {
    uint64_t weight;
    int leaf;  // symbol, or -1 for a package
    // Children are indices into pool, not pointers, because pool may reallocate as it grows.
    int a, b;
  };
  std::vector<tree_node> pool;
  std::vector<int> leaves;
  for (int s = 0; s < count; ++s) {
    widths[s] = 0;
    if (freqs[s]) {
      pool.push_back({freqs[s], s, -1, -1});
      leaves.push_back(static_cast<int>(pool.size()) - 1);
    }
  }
  const size_t m = leaves.size();
  if (m == 0) return;
  // The general path would take 2m-2 = 0 items here and leave the symbol without a code.
  if (m == 1) {
    widths[pool[leaves[0]].leaf] = 1;
    return;
  }
  // Stable, so equal frequencies keep symbol order and the result is reproducible.
  std::stable_sort(leaves.begin(), leaves.end(), [&](int x, int y) { return pool[x].weight < pool[y].weight; });
  // Package-merge: each level merges the leaves with the pairs of the
  // level below; the first 2m-2 items of the last level decide the widths.
  std::vector<int> level = leaves, next;
  // A leaf enters each level once, and there are max_width levels, so no width can exceed the
  // limit. An odd item left over when pairing is dropped.
  for (int l = 1; l < max_width; ++l) {
    std::vector<int> packages;
    for (size_t i = 0; i + 1 < level.size(); i += 2) {
      pool.push_back({pool[level[i]].weight + pool[level[i + 1]].weight, -1, level[i], level[i + 1]});
      packages.push_back(static_cast<int>(pool.size()) - 1);
    }
    next.clear();
    std::merge(leaves.begin(), leaves.end(), packages.begin(), packages.end(), std::back_inserter(next),
               [&](int x, int y) { return pool[x].weight < pool[y].weight; });
    level.swap(next);
  }
  std::vector<int> stack;
  // Each time a leaf turns up inside a chosen item, its width grows by one. Frequencies 1, 1, 2
  // with limit 2 give the last level A, B, C, AB; all four items are taken, so the widths are 2,
  // 2, 1.
  for (size_t i = 0; i < 2 * m - 2 && i < level.size(); ++i) {
    stack.push_back(level[i]);
    while (!stack.empty()) {
      const tree_node& node = pool[stack.back()];
      stack.pop_back();
      if (node.leaf >= 0)
        ++widths[node.leaf];
      else {
        stack.push_back(node.a);
        stack.push_back(node.b);
      }
    }
  }
}

// ---------------------------------------------------------------- width tables

namespace {

// One way of sending a width table: the offset low, the modulus top and the
// width-alphabet symbols (zero runs as top followed by a 4-bit count).
struct width_plan {
  int n = 0, low = 0, top = 0;
  std::vector<uint8_t> symbols;
  std::vector<uint8_t> runs;  // run length - 4 for each run symbol, in order
  uint8_t ww[max_width_symbols] = {};
  uint64_t bits = 0;
};

// Expects n, low and top to be set, and fills in the symbols, run counts, their code widths and
// the total size.
void plan_symbols(const uint8_t* widths, width_plan& p) {
  p.symbols.clear();
  p.runs.clear();
  int prev = 0;
  std::vector<int> v(static_cast<size_t>(p.n) + 1);
  for (int i = 0; i <= p.n; ++i) {
    const int w = widths[i] ? widths[i] - p.low : 0;
    // Each width is sent as its difference from the previous one, modulo top, which keeps values
    // below top and leaves top free to mark runs. With low 2 and top 8, widths 5 then 3 become 3
    // and then (1 - 3) mod 8 = 6.
    v[static_cast<size_t>(i)] = (i == 0 || p.top == 0) ? w : ((w - prev) % p.top + p.top) % p.top;
    prev = w;
  }
  for (int i = 0; i <= p.n;) {
    if (v[static_cast<size_t>(i)] != 0) {
      p.symbols.push_back(static_cast<uint8_t>(v[static_cast<size_t>(i)]));
      ++i;
      continue;
    }
    // A zero after the first position means the width repeats, so runs cover equal used widths as
    // well as unused symbols.
    int len = 0;
    while (i + len <= p.n && v[static_cast<size_t>(i + len)] == 0) ++len;
    i += len;
    if (p.top == 0) {  // the only symbol is the run: cover everything with runs
      for (; len > 0; len -= max_zero_run) {
        p.symbols.push_back(0);
        p.runs.push_back(static_cast<uint8_t>(
            std::min(len, max_zero_run) < min_zero_run ? 0 : std::min(len, max_zero_run) - min_zero_run));
      }
      continue;
    }
    while (len >= min_zero_run) {
      int take = std::min(len, max_zero_run);
      // Shortens this run when the rest would be too short for a run symbol. If the limits were 4
      // and 19, a run of 21 would split into 17 and 4 rather than 19 and two single zeros.
      if (len - take > 0 && len - take < min_zero_run && len >= 2 * min_zero_run) take = len - min_zero_run;
      p.symbols.push_back(static_cast<uint8_t>(p.top));
      p.runs.push_back(static_cast<uint8_t>(take - min_zero_run));
      len -= take;
    }
    for (; len > 0; --len) p.symbols.push_back(0);
  }
  uint32_t freqs[max_width_symbols] = {};
  for (uint8_t s : p.symbols) ++freqs[s];
  limited_widths(freqs, p.top + 1, max_width_code_width, p.ww);
  // Mirrors the fields write_widths puts out: n, low, top, a 3-bit width per width symbol and a
  // 4-bit count per run. A change to either must be made in both.
  p.bits = 9 + 4 + 4 + 3 * static_cast<uint64_t>(p.top + 1) + 4 * p.runs.size();
  for (uint8_t s : p.symbols) p.bits += p.ww[s];
}

width_plan best_plan(uint8_t* widths, int highest) {
  int n = 0, used = 0, min_w = 0, max_w = 0;
  for (int s = 0; s <= highest; ++s) {
    if (!widths[s]) continue;
    n = s;
    ++used;
    min_w = min_w ? std::min(min_w, int(widths[s])) : widths[s];
    max_w = std::max(max_w, int(widths[s]));
  }
  // A lone symbol is forced to width 1 in the caller's array, so the table and the codes built
  // later agree.
  if (used == 1) {
    widths[n] = 1;
    min_w = max_w = 1;
  }
  width_plan best, p;
  best.bits = ~0ull;
  p.n = n;
  // With nothing used min_w is 0 and the search below would try no candidate, so a table with a
  // single run symbol is planned instead.
  if (used == 0) {
    p.low = 0;
    p.top = 0;
    plan_symbols(widths, p);
    return p;
  }
  // The cheapest table lies next to the tightest offset and modulus; a
  // few neighbours are tried.
  for (int low = std::max(0, min_w - 3); low < min_w; ++low) {
    for (int top = max_w - low + 1; top < std::min(max_width_symbols, max_w - low + 4); ++top) {
      p.low = low;
      p.top = top;
      plan_symbols(widths, p);
      if (p.bits < best.bits) best = p;
    }
  }
  return best;
}

}  // namespace

void write_widths(bit_writer& out, uint8_t* widths, int highest, uint16_t* codes) {
  width_plan p = best_plan(widths, highest);
  out.put(static_cast<uint32_t>(p.n), 9);
  out.put(static_cast<uint32_t>(p.low), 4);
  out.put(static_cast<uint32_t>(p.top), 4);
  for (int i = 0; i <= p.top; ++i) out.put(p.ww[i], 3);
  uint16_t wcodes[max_width_symbols];
  // Built from the widths just sent, as the symbols that follow are coded with them.
  assign_codes(max_width_code_width, p.top, p.ww, wcodes);
  size_t run = 0;
  for (uint8_t s : p.symbols) {
    out.put(wcodes[s], p.ww[s]);
    // When top is 0, symbol 0 is itself the run symbol, so a count follows it too.
    if (s == p.top) out.put(p.runs[run++], 4);
  }
  for (int s = p.n + 1; s <= highest; ++s) widths[s] = 0;
  // Fills codes only up to p.n; later entries are left untouched and have width 0.
  assign_codes(max_code_width, p.n, widths, codes);
}

uint64_t width_table_bits(const uint8_t* widths, int highest) {
  // best_plan may change the widths, so it works on a copy and the caller's array stays as it was.
  // highest must be below main_symbols.
  uint8_t copy[main_symbols];
  std::copy(widths, widths + highest + 1, copy);
  return best_plan(copy, highest).bits;
}

}  // namespace acepack::detail
