// LZ77 encoder: binary-tree match finder, price-driven optimal parsing,
// Huffman blocks.
//
// An entry is encoded chunk by chunk. For a chunk the match finder first
// lists, for every position, the nearest match of each length it can reach;
// then a shortest-path parse over those lists (and the four repeat
// distances of the path) picks the symbols, priced from the statistics of
// the previous chunk or of a first parse; the symbols are finally cut into
// blocks where a block of its own pays for its tables (at the top level, by
// a shortest path over the whole piece's symbols).
#include "tools/acepack/lz77.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/acepack/codes.h"

namespace acepack::detail {

namespace {

constexpr uint32_t max_copy_distance = (1u << ace_window_bits_max) - 1;
constexpr uint32_t none = 0xFFFFFFFFu;
constexpr int max_tree_bits = 20;  // a slot per position of the window
constexpr int min_tree_bits = 10;
constexpr int hash3_bits = 16;
constexpr uint32_t near2_distance = 256;   // copy distances with base length 2
constexpr uint32_t near3_distance = 8192;  // ... and base length 3
constexpr uint32_t chunk_size = 1u << 17;
constexpr uint32_t unit = 16;              // prices in 1/16 bit
constexpr uint32_t max_price = 13 * unit;  // what an unseen symbol is taken to cost
constexpr uint32_t infinite = 0xFFFFFFFFu;
constexpr uint32_t min_split_symbols = 2048;
constexpr uint32_t prefetch_ahead = 16;  // positions

struct level_setting {
  int depth;         // tree nodes visited per position
  uint32_t nice;     // a match this long is taken at once
  int passes;        // parses per chunk
  bool chains;       // also tries a match, a literal and repeat 0 as one step
  uint32_t horizon;  // positions per round of the parse, whose path ends at the last one
  bool planned;      // blocks cut by cost across chunks, not halved within each
};
// Measured on headers and binaries: the default level packs at about half
// the speed of zlib -9 and to about 0.85 of its size; the tree walks of the
// match finder take most of the time. At the top level a nice length of
// 257, the longest copy from a near distance, leaves every shorter match to
// the parse.
constexpr level_setting level_settings[] = {
    {0, 0, 0, false, 0, false},     {2, 12, 1, false, 4096, false},  {4, 16, 1, false, 4096, false},
    {6, 20, 1, false, 4096, false}, {16, 64, 1, false, 4096, false}, {128, 257, 3, true, 16384, true},
};

struct found_match {
  uint32_t len;
  uint32_t dist;  // copy distance (d + 1)
};

struct lz_token {
  uint16_t main;
  uint8_t length;  // length symbol, for main >= 256
  uint8_t extra_bits;
  uint32_t extra;
};

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Equal bytes of a and b, at most max.
inline uint32_t match_length(const uint8_t* a, const uint8_t* b, uint32_t max) {
  uint32_t n = 0;
  while (n + 8 <= max) {
    uint64_t x = load64(a + n) ^ load64(b + n);
    if (x) return n + static_cast<uint32_t>(std::countr_zero(x) >> 3);
    n += 8;
  }
  while (n < max && a[n] == b[n]) ++n;
  return n;
}

// ---------------------------------------------------------------- match finder

// Positions with equal 4-byte hashes form a binary search tree ordered by
// the bytes that follow them, rooted in head4_ and kept in tree_ (two
// children per window slot: smaller, larger). Each new position becomes the
// root: walking down from the old root finds the longest matches and splits
// the tree around the new position in the same pass. Short near matches come
// from two direct tables of the last position per 2- and 3-byte key.
class match_finder {
 public:
  // Tables sized for a stream of stream_size bytes: the tree needs a slot
  // per position of the window, or of the whole stream when that is shorter.
  explicit match_finder(size_t stream_size)
      : tree_bits_(std::clamp(static_cast<int>(std::bit_width(stream_size)), min_tree_bits, max_tree_bits)),
        tree_mask_((1u << tree_bits_) - 1),
        head4_(size_t(1) << tree_bits_, none),
        tree_(size_t(2) << tree_bits_, none),
        head3_(1u << hash3_bits, none),
        head2_(1u << 16, none) {}

  // Records pos in the short-key tables only: for positions inside a long
  // match, whose bytes the tree already holds at the match's source.
  void insert_short(const uint8_t* data, uint32_t pos, uint32_t avail) {
    if (pos + 2 <= avail) head2_[key2(data + pos)] = pos;
    if (pos + 3 <= avail) head3_[key3(data + pos)] = pos;
  }

  // Brings the table slots of a coming position into the cache.
  void prefetch(const uint8_t* data, uint32_t pos, uint32_t avail) const {
    if (pos + 4 > avail) return;
    __builtin_prefetch(&head2_[key2(data + pos)], 1);
    __builtin_prefetch(&head3_[key3(data + pos)], 1);
    __builtin_prefetch(&head4_[key4(data + pos)], 1);
  }

  // Lists the nearest match of every length it finds at pos, ascending in
  // length and distance, not reaching below lowest nor past limit; then
  // records pos. Bytes up to avail may be read. Returns the count.
  size_t find(const uint8_t* data, uint32_t pos, uint32_t lowest, uint32_t limit, uint32_t avail, int depth,
              found_match* out) {
    const uint8_t* cur = data + pos;
    if (pos + 2 > avail) return 0;
    size_t n = 0;
    uint32_t best = 1;
    const uint32_t max = std::min(max_length, limit - pos);
    // The tree walk takes the prefix shared with both bounds as matched,
    // which the tree's order vouches for only as far as its comparisons
    // reached: a node that took over a neighbour's children at a piece's
    // end (where fewer bytes could be compared) may sit out of order for
    // later, longer comparisons. A match is recorded with its bytes checked.
    auto record = [&](uint32_t c, uint32_t len) {
      len = std::min({len, max, distance_base_length(pos - c - 1) + length_symbols - 1});
      if (len > best) len = match_length(cur, data + c, len);
      if (len > best) {
        out[n++] = {len, pos - c};
        best = len;
      }
    };
    uint32_t& h2 = head2_[key2(cur)];
    if (valid(h2, pos, lowest) && pos - h2 <= near2_distance) record(h2, match_length(cur, data + h2, max));
    h2 = pos;
    if (pos + 3 > avail) return n;
    uint32_t& h3 = head3_[key3(cur)];
    if (valid(h3, pos, lowest) && pos - h3 <= near3_distance && best < max)
      record(h3, match_length(cur, data + h3, max));
    h3 = pos;
    if (pos + 4 > avail) return n;

    uint32_t& root = head4_[key4(cur)];
    uint32_t c = root;
    root = pos;
    uint32_t* smaller = &tree_[2 * size_t(pos & tree_mask_)];
    uint32_t* larger = smaller + 1;
    uint32_t len_smaller = 0, len_larger = 0;  // common prefix with either bound
    const uint32_t tree_max = std::min(max_length, avail - pos);
    for (int tries = depth;; --tries) {
      if (tries == 0 || !valid(c, pos, lowest)) {
        *smaller = *larger = none;
        break;
      }
      uint32_t* pair = &tree_[2 * size_t(c & tree_mask_)];
      uint32_t len = std::min(len_smaller, len_larger);
      const uint8_t* cand = data + c;
      len += match_length(cur + len, cand + len, tree_max - len);
      record(c, len);
      if (len == tree_max) {  // equal as far as we compare: take over its children
        *smaller = pair[0];
        *larger = pair[1];
        break;
      }
      if (cand[len] < cur[len]) {
        *smaller = c;
        smaller = pair + 1;
        c = *smaller;
        len_smaller = len;
      } else {
        *larger = c;
        larger = pair;
        c = *larger;
        len_larger = len;
      }
    }
    return n;
  }

 private:
  static bool valid(uint32_t c, uint32_t pos, uint32_t lowest) { return c != none && c < pos && c >= lowest; }
  static uint32_t key2(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8; }
  static uint32_t key3(const uint8_t* p) {
    return ((p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) * 2654435761u) >> (32 - hash3_bits);
  }
  uint32_t key4(const uint8_t* p) const { return (load32(p) * 2654435761u) >> (32 - tree_bits_); }

  int tree_bits_;
  uint32_t tree_mask_;
  std::vector<uint32_t> head4_, tree_, head3_, head2_;
};

// ---------------------------------------------------------------- prices

struct price_table {
  uint32_t main[main_symbols];
  uint32_t length[length_symbols];

  uint32_t distance(uint32_t d) const {
    const int c = distance_class(d);
    return main[first_distance + c] + (c >= 2 ? static_cast<uint32_t>(c - 1) * unit : 0);
  }
};

void prices_from(const uint32_t* freqs, int count, uint32_t* price) {
  double total = 0;
  for (int s = 0; s < count; ++s) total += freqs[s];
  for (int s = 0; s < count; ++s) {
    double bits = std::log2((total + 1.0) / (freqs[s] + 0.25));
    price[s] = std::min(max_price, static_cast<uint32_t>(bits * unit + 0.5));
  }
}

// Starting prices before any statistics: bytes cost 8 bits, short lengths
// and near distances are cheap.
price_table initial_prices() {
  price_table p{};
  for (int s = 0; s < 256; ++s) p.main[s] = 8 * unit;
  for (int k = 0; k < repeat_count; ++k) p.main[first_repeat + k] = 5 * unit;
  for (int c = 0; c < main_symbols - first_distance; ++c) p.main[first_distance + c] = 7 * unit;
  for (int t = 0; t < length_symbols; ++t) p.length[t] = (2 + 2 * std::bit_width(uint32_t(t))) * unit;
  return p;
}

struct symbol_stats {
  uint32_t main[main_symbols] = {};
  uint32_t length[length_symbols] = {};

  void add(const lz_token* t, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      ++main[t[i].main];
      if (t[i].main >= first_repeat) ++length[t[i].length];
    }
  }
};

// ---------------------------------------------------------------- blocks

struct block_codes {
  uint8_t main_widths[main_symbols];
  uint8_t length_widths[length_symbols];
};

void block_widths(const symbol_stats& s, block_codes& b) {
  limited_widths(s.main, main_symbols, max_code_width, b.main_widths);
  limited_widths(s.length, length_symbols, max_code_width, b.length_widths);
}

// Bits of a block holding these symbols, extra distance bits left out
// (they do not depend on the block cut).
uint64_t block_bits(const lz_token* t, size_t n) {
  symbol_stats s;
  s.add(t, n);
  block_codes b;
  block_widths(s, b);
  uint64_t bits =
      15 + width_table_bits(b.main_widths, main_symbols - 1) + width_table_bits(b.length_widths, length_symbols - 1);
  for (int i = 0; i < main_symbols; ++i) bits += uint64_t(s.main[i]) * b.main_widths[i];
  for (int i = 0; i < length_symbols; ++i) bits += uint64_t(s.length[i]) * b.length_widths[i];
  return bits;
}

void write_block(bit_writer& out, const lz_token* t, size_t n) {
  symbol_stats s;
  s.add(t, n);
  block_codes b;
  block_widths(s, b);
  uint16_t main_codes[main_symbols], length_codes[length_symbols];
  write_widths(out, b.main_widths, main_symbols - 1, main_codes);
  write_widths(out, b.length_widths, length_symbols - 1, length_codes);
  out.put(static_cast<uint32_t>(n), 15);
  for (size_t i = 0; i < n; ++i) {
    const lz_token& k = t[i];
    out.put(main_codes[k.main], b.main_widths[k.main]);
    if (k.main < first_repeat) continue;
    out.put(k.extra, k.extra_bits);
    out.put(length_codes[k.length], b.length_widths[k.length]);
  }
}

// Cuts symbols into blocks: halves while the halves with tables of their own
// cost less than the whole.
void write_blocks(bit_writer& out, const lz_token* t, size_t n) {
  if (n == 0) return;
  if (n > max_block_symbols) {
    const size_t half = n / 2;
    write_blocks(out, t, half);
    write_blocks(out, t + half, n - half);
    return;
  }
  if (n >= 2 * min_split_symbols) {
    const size_t half = n / 2;
    if (block_bits(t, half) + block_bits(t + half, n - half) < block_bits(t, n)) {
      write_blocks(out, t, half);
      write_blocks(out, t + half, n - half);
      return;
    }
  }
  write_block(out, t, n);
}

// Cuts symbols into blocks by cost: the cheapest sequence of blocks whose
// bounds fall between units of block_unit symbols, found by a shortest path
// over the unit bounds, a block's cost estimated from its counts (prefix
// counts per unit give them for any range). Unlike write_blocks it joins the
// symbols of several chunks into one block where their statistics agree.
class block_planner {
 public:
  // Bounds (token indices, ascending, ending with n) of the cheapest blocks
  // for t[0, n).
  const std::vector<size_t>& plan(const lz_token* t, size_t n) {
    const size_t units = (n + block_unit - 1) / block_unit;
    prefix_.assign((units + 1) * stride, 0);
    for (size_t u = 0; u < units; ++u) {
      uint32_t* row = &prefix_[(u + 1) * stride];
      std::copy(row - stride, row, row);
      for (size_t i = u * block_unit; i < std::min(n, (u + 1) * block_unit); ++i) {
        ++row[t[i].main];
        if (t[i].main >= first_repeat) ++row[main_symbols + t[i].length];
      }
    }
    best_.assign(units + 1, UINT64_MAX);
    from_.assign(units + 1, 0);
    best_[0] = 0;
    for (size_t j = 1; j <= units; ++j) {
      for (size_t i = j; i-- > 0 && j - i <= max_block_units;) {
        const uint64_t c = best_[i] + cost(i, j);
        if (c < best_[j]) {
          best_[j] = c;
          from_[j] = i;
        }
      }
    }
    bounds_.clear();
    for (size_t j = units; j > 0; j = from_[j]) bounds_.push_back(std::min(n, j * block_unit));
    std::reverse(bounds_.begin(), bounds_.end());
    return bounds_;
  }

 private:
  static constexpr size_t block_unit = 512;
  static constexpr size_t max_block_units = max_block_symbols / block_unit;
  static constexpr size_t stride = main_symbols + length_symbols;

  // Estimated bits of a block: the entropy of its symbols, a table cost
  // per symbol used and a fixed part (fitted on headers and binaries).
  uint64_t cost(size_t i, size_t j) {
    const uint32_t* a = &prefix_[i * stride];
    const uint32_t* b = &prefix_[j * stride];
    double bits = 272;
    for (auto [first, count] : {std::pair<int, int>{0, main_symbols}, {main_symbols, length_symbols}}) {
      uint32_t total = 0;
      double sum = 0;
      int used = 0;
      for (int k = first; k < first + count; ++k) {
        const uint32_t f = b[k] - a[k];
        if (f == 0) continue;
        total += f;
        sum += f_log_f(f);
        ++used;
      }
      bits += f_log_f(total) - sum + table_bits_per_symbol * used;
    }
    return static_cast<uint64_t>(bits);
  }

  static double f_log_f(uint32_t f) {
    static const std::vector<float> table = [] {
      std::vector<float> t(max_block_symbols + 1);
      for (uint32_t x = 1; x <= max_block_symbols; ++x) t[x] = static_cast<float>(x * std::log2(double(x)));
      return t;
    }();
    return table[f];
  }
  static constexpr double table_bits_per_symbol = 3.5;

  std::vector<uint32_t> prefix_;
  std::vector<uint64_t> best_;
  std::vector<size_t> from_, bounds_;
};

}  // namespace

// ---------------------------------------------------------------- parser

struct lz77_encoder::impl {
  struct tree_node {
    uint32_t cost;
    uint32_t d;          // raw distance of a new match
    uint16_t len;        // step into this node: 1 for a literal
    uint8_t kind;        // 0 literal, 1 repeat, 2 new distance, 3 chain
    uint8_t rep;         // repeat index
    uint16_t first_len;  // of a chain: its match (kind 2 when rep is 0xFF, else repeat rep)
    uint32_t reps[repeat_count];
  };

  level_setting setting;
  match_finder finder;
  price_table prices = initial_prices();
  bool have_stats = false;
  std::vector<uint32_t> first;  // per chunk position: index of its first match
  std::vector<found_match> matches;
  // A step reaches at most a chain's length past the horizon.
  static constexpr uint32_t max_step = 2 * max_length + 1;
  std::vector<tree_node> opt;
  std::vector<lz_token> tokens;

  impl(int level, size_t stream_size)
      : setting(level_settings[level]), finder(stream_size), opt(setting.horizon + max_step + 1) {}

  void collect_matches(const uint8_t* data, uint32_t floor, uint32_t cb, uint32_t ce, uint32_t avail) {
    first.assign(ce - cb + 1, 0);
    matches.clear();
    found_match found[max_length + 8];
    uint32_t skip_to = cb;
    for (uint32_t p = cb; p < ce; ++p) {
      first[p - cb] = static_cast<uint32_t>(matches.size());
      finder.prefetch(data, p + prefetch_ahead, avail);
      const uint32_t lowest = std::max(floor, p > max_copy_distance ? p - max_copy_distance : 0u);
      if (p < skip_to) {
        finder.insert_short(data, p, avail);
        continue;
      }
      size_t n = finder.find(data, p, lowest, ce, avail, setting.depth, found);
      matches.insert(matches.end(), found, found + n);
      if (n && found[n - 1].len >= setting.nice) skip_to = p + found[n - 1].len;
    }
    first[ce - cb] = static_cast<uint32_t>(matches.size());
  }

  static void apply(uint32_t* reps, const tree_node& n) {
    if (n.kind == 3) {
      tree_node first = n;
      first.kind = n.rep == chain_new ? 2 : 1;
      apply(reps, first);  // the literal and repeat 0 after it keep the distances
    } else if (n.kind == 1) {
      const uint32_t d = reps[n.rep];
      for (int k = n.rep; k > 0; --k) reps[k] = reps[k - 1];
      reps[0] = d;
    } else if (n.kind == 2) {
      for (int k = repeat_count - 1; k > 0; --k) reps[k] = reps[k - 1];
      reps[0] = n.d;
    }
  }

  static constexpr uint8_t chain_new = 0xFF;

  void relax(uint32_t at, uint32_t cost, uint32_t len, uint8_t kind, uint8_t rep, uint32_t d, uint32_t first_len = 0) {
    tree_node& n = opt[at];
    if (cost < n.cost) {
      n.cost = cost;
      n.len = static_cast<uint16_t>(len);
      n.kind = kind;
      n.rep = rep;
      n.d = d;
      n.first_len = static_cast<uint16_t>(first_len);
    }
  }

  // After a copy of len bytes from dist at cur ending at i + len: a literal
  // and repeat 0 of the same distance as one step, when that copy is long
  // enough to be a repeat.
  void relax_chain(const uint8_t* data, uint32_t i, uint32_t cur, uint32_t ce, uint32_t len, uint32_t dist,
                   uint32_t cost, uint8_t rep, uint32_t d) {
    const uint32_t at = cur + len + 1;
    if (at + 2 > ce) return;
    const uint32_t rest =
        match_length(data + at, data + at - dist, std::min(ce - at, repeat_base_length(0) + length_symbols - 1));
    if (rest < repeat_base_length(0)) return;
    const price_table& pr = prices;
    cost += pr.main[data[cur + len]] + pr.main[first_repeat] + pr.length[rest - repeat_base_length(0)];
    relax(i + len + 1 + rest, cost, len + 1 + rest, 3, rep, d, len);
  }

  // Parses data[cb, ce) into tokens, starting from and updating reps.
  void parse(const uint8_t* data, uint32_t floor, uint32_t cb, uint32_t ce, uint32_t* reps) {
    const price_table& pr = prices;
    uint32_t pos = cb;
    while (pos < ce) {
      const uint32_t span = std::min(setting.horizon, ce - pos);
      for (uint32_t i = 0; i <= span + max_step && i < opt.size(); ++i) opt[i].cost = infinite;
      opt[0].cost = 0;
      std::copy(reps, reps + repeat_count, opt[0].reps);
      uint32_t end_i = span;
      for (uint32_t i = 0; i < span; ++i) {
        tree_node& node = opt[i];
        if (i > 0) {
          std::copy(opt[i - node.len].reps, opt[i - node.len].reps + repeat_count, node.reps);
          apply(node.reps, node);
        }
        const uint32_t cur = pos + i;
        const uint32_t cost = node.cost;
        const uint32_t max = std::min(max_length, ce - cur);
        relax(i + 1, cost + pr.main[data[cur]], 1, 0, 0, 0);
        if (max < 2) continue;
        const uint32_t lowest = std::max(floor, cur > max_copy_distance ? cur - max_copy_distance : 0u);

        uint32_t longest_repeat = 0, longest = 0;
        for (int k = 0; k < repeat_count; ++k) {
          if (node.reps[k] == unknown_distance) continue;
          const uint32_t dist = node.reps[k] + 1;
          bool seen = false;
          for (int j = 0; j < k; ++j) seen |= node.reps[j] == node.reps[k];
          if (seen || dist > cur - lowest) continue;
          const uint32_t base = repeat_base_length(k);
          const uint32_t len = match_length(data + cur, data + cur - dist, std::min(max, base + length_symbols - 1));
          const uint32_t head = cost + pr.main[first_repeat + k];
          for (uint32_t l = base; l <= len; ++l)
            relax(i + l, head + pr.length[l - base], l, 1, static_cast<uint8_t>(k), 0);
          if (len >= base) longest_repeat = std::max(longest_repeat, len);
          if (setting.chains && len >= base)
            relax_chain(data, i, cur, ce, len, dist, head + pr.length[len - base], static_cast<uint8_t>(k), 0);
        }

        const found_match* m = matches.data() + first[cur - cb];
        const found_match* m_end = matches.data() + first[cur - cb + 1];
        uint32_t min_len = 2;
        for (; m < m_end; ++m) {
          const uint32_t d = m->dist - 1;
          const uint32_t base = distance_base_length(d);
          const uint32_t head = cost + pr.distance(d);
          for (uint32_t l = std::max(min_len, base); l <= m->len; ++l)
            relax(i + l, head + pr.length[l - base], l, 2, 0, d);
          if (setting.chains && m->len >= base)
            relax_chain(data, i, cur, ce, m->len, m->dist, head + pr.length[m->len - base], chain_new, d);
          min_len = std::max(min_len, m->len + 1);
          longest = std::max(longest, m->len);
        }
        // A long enough match ends the round at once; a repeat nearly
        // as long is preferred, being the cheaper symbol.
        if (std::max(longest, longest_repeat) >= setting.nice) {
          end_i = i + (longest_repeat + 3 >= longest ? longest_repeat : longest);
          break;
        }
      }
      emit_path(data, pos, end_i, reps);
      pos += end_i;
    }
  }

  void emit_path(const uint8_t* data, uint32_t pos, uint32_t end_i, uint32_t* reps) {
    path.clear();
    for (uint32_t j = end_i; j > 0; j -= opt[j].len) path.push_back(j);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      const tree_node& n = opt[*it];
      if (n.kind == 3) {  // as its three steps
        tree_node step = n;
        step.kind = n.rep == chain_new ? 2 : 1;
        step.len = n.first_len;
        const uint32_t at = pos + *it - n.len;
        push_token(data, at + step.len, step, reps);
        step.kind = 0;
        step.len = 1;
        push_token(data, at + n.first_len + 1, step, reps);
        step.kind = 1;
        step.rep = 0;
        step.len = static_cast<uint16_t>(n.len - n.first_len - 1);
        push_token(data, pos + *it, step, reps);
        continue;
      }
      push_token(data, pos + *it, n, reps);
    }
  }

  // Appends the token of step n ending at data[end].
  void push_token(const uint8_t* data, uint32_t end, const tree_node& n, uint32_t* reps) {
    lz_token t{};
    if (n.kind == 0) {
      t.main = data[end - 1];
    } else if (n.kind == 1) {
      t.main = static_cast<uint16_t>(first_repeat + n.rep);
      t.length = static_cast<uint8_t>(n.len - repeat_base_length(n.rep));
    } else {
      const int c = distance_class(n.d);
      t.main = static_cast<uint16_t>(first_distance + c);
      t.length = static_cast<uint8_t>(n.len - distance_base_length(n.d));
      if (c >= 2) {
        t.extra_bits = static_cast<uint8_t>(c - 1);
        t.extra = n.d - (1u << (c - 1));
      }
    }
    tokens.push_back(t);
    apply(reps, n);
  }

  std::vector<uint32_t> path;

  // Symbols of the piece not yet written, at most about max_pending.
  static constexpr size_t max_pending = size_t(1) << 18;
  std::vector<lz_token> pending;
  block_planner planner;

  // Writes the pending symbols as planned blocks; all of them at the end
  // of a piece, else all but the last block, which may still grow.
  void write_planned(bit_writer& bits, bool all) {
    const std::vector<size_t>& bounds = planner.plan(pending.data(), pending.size());
    const size_t keep = all || bounds.size() < 2 ? bounds.size() : bounds.size() - 1;
    size_t at = 0;
    for (size_t b = 0; b < keep; ++b) {
      write_block(bits, pending.data() + at, bounds[b] - at);
      at = bounds[b];
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
  }

  void warm_up(const uint8_t* data, uint32_t floor, uint32_t begin, uint32_t end) {
    found_match found[max_length + 8];
    for (uint32_t p = begin; p < end; ++p) {
      finder.prefetch(data, p + prefetch_ahead, end);
      const uint32_t lowest = std::max(floor, p > max_copy_distance ? p - max_copy_distance : 0u);
      finder.find(data, p, lowest, end, end, setting.depth, found);
    }
  }

  void encode(const uint8_t* data, uint32_t floor, uint32_t begin, uint32_t end, bool entry_start, bit_piece& piece,
              const std::function<void(uint64_t)>& progress) {
    piece.words.clear();
    bit_writer bits(piece.words);
    const uint32_t start = entry_start ? 0 : unknown_distance;
    uint32_t reps[repeat_count] = {start, start, start, start};
    for (uint32_t cb = begin; cb < end;) {
      const uint32_t ce = std::min(end, cb + chunk_size);
      collect_matches(data, floor, cb, ce, end);
      const int passes = setting.passes + (have_stats ? 0 : 1);
      uint32_t start_reps[repeat_count];
      std::copy(reps, reps + repeat_count, start_reps);
      for (int pass = 0; pass < passes; ++pass) {
        tokens.clear();
        std::copy(start_reps, start_reps + repeat_count, reps);
        parse(data, floor, cb, ce, reps);
        symbol_stats s;
        s.add(tokens.data(), tokens.size());
        prices_from(s.main, main_symbols, prices.main);
        prices_from(s.length, length_symbols, prices.length);
        have_stats = true;
      }
      if (setting.planned) {
        pending.insert(pending.end(), tokens.begin(), tokens.end());
        if (pending.size() >= max_pending) write_planned(bits, false);
      } else {
        write_blocks(bits, tokens.data(), tokens.size());
      }
      cb = ce;
      if (progress) progress(cb - begin);
    }
    if (setting.planned) write_planned(bits, true);
    piece.tail = bits.tail();
    piece.tail_bits = bits.tail_bits();
  }
};

lz77_encoder::lz77_encoder(int level, size_t stream_size)
    : impl_(std::make_unique<impl>(std::clamp(level, 1, 5), stream_size)) {}
lz77_encoder::~lz77_encoder() = default;

void lz77_encoder::warm_up(const uint8_t* data, size_t floor, size_t begin, size_t end) {
  impl_->warm_up(data, static_cast<uint32_t>(floor), static_cast<uint32_t>(begin), static_cast<uint32_t>(end));
}

void lz77_encoder::encode(const uint8_t* data, size_t floor, size_t begin, size_t end, bool entry_start, bit_piece& out,
                          const std::function<void(uint64_t)>& progress) {
  impl_->encode(data, static_cast<uint32_t>(floor), static_cast<uint32_t>(begin), static_cast<uint32_t>(end),
                entry_start, out, progress);
}

}  // namespace acepack::detail
