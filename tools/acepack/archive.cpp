// Archive writer and header walker.
#include "tools/acepack/acepack.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include "ace/ace_format.h"
#include "tools/acepack/lz77.h"

namespace acepack {

// ---------------------------------------------------------------- fields

namespace {

// What our archives say of themselves.
constexpr uint8_t version = 20;  // version needed to extract, and ours
constexpr uint8_t host_os2 = 1;
constexpr uint16_t dict_code = ace_dict_code_max;  // 2^20: the extractor's full window

void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
uint32_t get16(const uint8_t* p) { return ace_get16(p); }
uint32_t get32(const uint8_t* p) { return ace_get32(p); }

}  // namespace

// ---------------------------------------------------------------- writing

namespace {

constexpr uint32_t dos_epoch = (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00

void put_block_header(std::vector<uint8_t>& out, const std::vector<uint8_t>& body) {
    put16(out, ace_header_crc(body.data(), body.size()));
    put16(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

void put_main_header(std::vector<uint8_t>& out, bool solid, uint32_t created) {
    std::vector<uint8_t> b;
    b.push_back(ace_type_main);
    put16(b, solid ? ace_flag_solid : 0);
    b.insert(b.end(), std::begin(ace_signature), std::end(ace_signature));
    b.push_back(version);  // extract_version
    b.push_back(version);  // creator_version
    b.push_back(host_os2);
    b.push_back(0);  // volume_number
    put32(b, created);
    put16(b, 0);
    put16(b, 0);
    put32(b, 0);
    b.push_back(0);  // av_size: no authenticity text
    put_block_header(out, b);
}

struct FileRecord {
    uint32_t packed, original, dos_time, attributes, crc;
    uint8_t method, quality;
};

void put_file_header(std::vector<uint8_t>& out, const FileRecord& r, const std::string& name) {
    std::vector<uint8_t> b;
    b.push_back(ace_type_file);
    put16(b, ace_flag_data);
    put32(b, r.packed);
    put32(b, r.original);
    put32(b, r.dos_time);
    put32(b, r.attributes);
    put32(b, r.crc);
    b.push_back(r.method);
    b.push_back(r.quality);
    put16(b, dict_code);
    put16(b, 0);
    put16(b, static_cast<uint32_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    put_block_header(out, b);
}

// A stored name must stay below the extraction directory: relative, no
// drive, no "." or ".." component, no empty component.
bool check_name(const Input& in, std::string& error) {
    const std::string& n = in.name;
    if (n.empty()) {
        error = "empty entry name";
        return false;
    }
    if (n.size() > max_name_length) {
        error = "entry name longer than " + std::to_string(max_name_length) + " characters: " + n;
        return false;
    }
    if (n.find('/') != std::string::npos || n.find('\0') != std::string::npos) {
        error = "entry name must use backslashes only: " + n;
        return false;
    }
    if (n.find(':') != std::string::npos) {
        error = "entry name must not carry a drive: " + n;
        return false;
    }
    size_t start = 0;
    for (;;) {
        size_t end = n.find('\\', start);
        std::string part = n.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..") {
            error = "entry name must be a plain relative path: " + n;
            return false;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

bool read_host_file(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    f.seekg(0, std::ios::end);
    std::streamoff len = f.tellg();
    if (len < 0) {
        error = "cannot read " + path;
        return false;
    }
    if (static_cast<uint64_t>(len) > 0xFFFFFFFFull) {
        error = "file larger than 4 GB: " + path;
        return false;
    }
    data.resize(static_cast<size_t>(len));
    f.seekg(0);
    if (len > 0 && !f.read(reinterpret_cast<char*>(data.data()), len)) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool pack_contents(const std::vector<Input>& inputs, const std::vector<uint8_t>& stream,
                   const std::vector<size_t>& starts, const Options& options, std::vector<uint8_t>& out,
                   uint32_t& file_count, std::string& error) {
    out.clear();
    file_count = 0;
    if (options.level < min_level || options.level > max_level) {
        error = "compression level must be " + std::to_string(min_level) + " to " + std::to_string(max_level);
        return false;
    }
    uint32_t created = 0;
    for (const Input& in : inputs) created = std::max(created, in.dos_time);
    put_main_header(out, options.solid, created ? created : dos_epoch);

    const uint64_t total = stream.size();
    std::unique_ptr<detail::Lz77Encoder> encoder;  // its tables are large: only when needed
    std::vector<uint8_t> packed;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Input& in = inputs[i];
        const size_t begin = starts[i], end = starts[i + 1];
        FileRecord r{};
        r.original = static_cast<uint32_t>(end - begin);
        r.dos_time = in.dos_time;
        r.attributes = in.directory ? (in.attributes | attr_directory) : (in.attributes & ~attr_directory);
        r.crc = ace_crc32_update(ace_crc_initial, stream.data() + begin, end - begin);
        r.method = ace_method_stored;
        packed.clear();
        if (!options.store && !in.directory && end > begin) {
            auto report = [&](uint64_t done) {
                if (options.progress) options.progress(begin + done, total);
            };
            if (!encoder) encoder = std::make_unique<detail::Lz77Encoder>(options.level, stream.size());
            encoder->encode(stream.data(), options.solid ? 0 : begin, begin, end, packed, report);
            if (packed.size() < end - begin) {
                r.method = ace_method_lz77;
                r.quality = static_cast<uint8_t>(options.level);
            }
        }
        const uint8_t* data = r.method == ace_method_lz77 ? packed.data() : stream.data() + begin;
        r.packed = r.method == ace_method_lz77 ? static_cast<uint32_t>(packed.size()) : r.original;
        put_file_header(out, r, in.name);
        out.insert(out.end(), data, data + r.packed);
        ++file_count;
        if (options.progress) options.progress(end, total);
    }
    return true;
}

}  // namespace

bool pack_memory(const std::vector<Input>& inputs, const std::vector<std::vector<uint8_t>>& contents,
                 const Options& options, std::vector<uint8_t>& out, uint32_t& file_count,
                 std::string& error) {
    out.clear();
    file_count = 0;
    if (contents.size() != inputs.size()) {
        error = "one content per input is needed";
        return false;
    }
    std::vector<uint8_t> stream;
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!check_name(inputs[i], error)) return false;
        if (inputs[i].directory && !contents[i].empty()) {
            error = "directory entry with content: " + inputs[i].name;
            return false;
        }
        if (contents[i].size() > 0xFFFFFFFFull) {
            error = "entry larger than 4 GB: " + inputs[i].name;
            return false;
        }
        stream.insert(stream.end(), contents[i].begin(), contents[i].end());
        starts.push_back(stream.size());
    }
    if (stream.size() > 0xFFFFFFFFull) {
        error = "archive contents larger than 4 GB";
        return false;
    }
    return pack_contents(inputs, stream, starts, options, out, file_count, error);
}

bool pack(const std::vector<Input>& inputs, const Options& options, std::vector<uint8_t>& out,
          uint32_t& file_count, std::string& error) {
    out.clear();
    file_count = 0;
    std::vector<uint8_t> stream, data;
    std::vector<size_t> starts{0};
    for (const Input& in : inputs) {
        if (!check_name(in, error)) return false;
        if (!in.directory) {
            if (!read_host_file(in.host_path, data, error)) return false;
            stream.insert(stream.end(), data.begin(), data.end());
            if (stream.size() > 0xFFFFFFFFull) {
                error = "archive contents larger than 4 GB";
                return false;
            }
        }
        starts.push_back(stream.size());
    }
    return pack_contents(inputs, stream, starts, options, out, file_count, error);
}

// ---------------------------------------------------------------- collecting

namespace {

uint32_t dos_time_of(time_t t) {
    struct tm lt {};
    if (!localtime_r(&t, &lt) || lt.tm_year < 80) return dos_epoch;
    if (lt.tm_year > 80 + 127) return 0xFF9FBF7Du;  // 2107-12-31 23:59:58
    uint32_t date = static_cast<uint32_t>((lt.tm_year - 80) << 9 | (lt.tm_mon + 1) << 5 | lt.tm_mday);
    uint32_t tim = static_cast<uint32_t>(lt.tm_hour << 11 | lt.tm_min << 5 | lt.tm_sec / 2);
    return date << 16 | tim;
}

bool collect_into(const std::filesystem::path& dir, const std::string& prefix, std::set<std::string>& active,
                  std::vector<Input>& out, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string canon = fs::canonical(dir, ec).string();
    if (ec) {
        error = "cannot read directory " + dir.string();
        return false;
    }
    if (!active.insert(canon).second) return true;  // a link back up the tree: do not loop
    std::vector<fs::path> children;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
    if (ec) {
        error = "cannot read directory " + dir.string();
        return false;
    }
    std::sort(children.begin(), children.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    for (const fs::path& child : children) {
        struct stat st {};
        if (::stat(child.c_str(), &st) != 0) {
            error = "cannot read " + child.string();
            return false;
        }
        Input in;
        in.name = prefix + child.filename().string();
        in.dos_time = dos_time_of(st.st_mtime);
        if (S_ISDIR(st.st_mode)) {
            in.directory = true;
            in.attributes = attr_directory;
            out.push_back(in);
            if (!collect_into(child, in.name + "\\", active, out, error)) return false;
        } else if (S_ISREG(st.st_mode)) {
            in.host_path = child.string();
            in.attributes = attr_archived | ((st.st_mode & S_IWUSR) ? 0 : attr_readonly);
            out.push_back(in);
        }
        // Sockets, devices and dangling links have no content to pack.
    }
    active.erase(canon);
    return true;
}

}  // namespace

bool collect_dir(const std::string& host_dir, std::vector<Input>& out, std::string& error) {
    out.clear();
    struct stat st {};
    if (::stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "not a directory: " + host_dir;
        return false;
    }
    std::set<std::string> active;
    return collect_into(host_dir, "", active, out, error);
}

// ---------------------------------------------------------------- walking

namespace {

struct Walker {
    const uint8_t* data;
    size_t size;
    std::string& error;

    // Finds the main header as the extractor does: a "**ACE**" within the
    // first 64 KB whose header's CRC holds. Returns its offset or size.
    size_t find_main() const {
        const size_t limit = std::min(size, static_cast<size_t>(ace_scan_limit));
        for (size_t i = ace_signature_at; i + sizeof ace_signature <= limit; ++i) {
            if (std::memcmp(data + i, ace_signature, sizeof ace_signature) != 0) continue;
            size_t at = i - ace_signature_at, hs;
            if (header_ok(at, hs)) return at;
        }
        return size;
    }

    bool header_ok(size_t at, size_t& hs) const {
        if (size - at < 4) return false;
        hs = get16(data + at + 2);
        return ace_header_sound(data + at, size - at);
    }

    // Calls on_file(header body, size) for every file header.
    template <class F>
    bool walk(F on_file) const {
        size_t at = find_main();
        if (at == size) {
            error = "no ACE main header found";
            return false;
        }
        bool first = true;
        while (at < size) {
            size_t hs = 0;
            if (!header_ok(at, hs)) {
                error = (size - at < 4 || size - at - 4 < get16(data + at + 2) ? "truncated header at offset "
                                                                                : "broken header at offset ") +
                        std::to_string(at);
                return false;
            }
            const uint8_t* h = data + at + 4;
            const uint32_t flags = hs >= 3 ? get16(h + 1) : 0;
            uint64_t data_size = 0;
            if (flags & ace_flag_data) {
                if (hs < 7) {
                    error = "header too short at offset " + std::to_string(at);
                    return false;
                }
                data_size = get32(h + 3);
            }
            if (first) {
                if (hs < ace_main_fixed || h[0] != ace_type_main) {
                    error = "bad main header";
                    return false;
                }
                if (h[13] != 0) {
                    error = "archive is not the first volume";
                    return false;
                }
                first = false;
            } else if (h[0] == ace_type_file) {
                if (hs < ace_file_fixed || ace_file_fixed + get16(h + 29) > hs || !(flags & ace_flag_data)) {
                    error = "file header too short at offset " + std::to_string(at);
                    return false;
                }
                if (!on_file(h, flags)) return false;
            }
            uint64_t next = at + 4 + hs + data_size;
            if (next > size) {
                error = "data area past the end at offset " + std::to_string(at);
                return false;
            }
            at = static_cast<size_t>(next);
        }
        return true;
    }
};

bool extractable(const uint8_t* h, uint32_t flags, std::string& error) {
    std::string name(reinterpret_cast<const char*>(h + ace_file_fixed), get16(h + 29));
    if (flags & ace_flag_password) {
        error = "encrypted entry: " + name;
        return false;
    }
    if (flags & ace_flag_continued) {
        error = "entry continues in another volume: " + name;
        return false;
    }
    if (h[23] > ace_method_lz77) {
        error = "unknown method " + std::to_string(h[23]) + ": " + name;
        return false;
    }
    if (h[23] == ace_method_lz77 && (get16(h + 25) & 15) > ace_dict_code_max) {
        error = "dictionary larger than 1 MB: " + name;
        return false;
    }
    return true;
}

}  // namespace

bool count_files(const uint8_t* data, size_t size, uint32_t& files, std::string& error) {
    files = 0;
    Walker w{data, size, error};
    return w.walk([&](const uint8_t* h, uint32_t flags) {
        if (!extractable(h, flags, error)) return false;
        ++files;
        return true;
    });
}

bool list_entries(const uint8_t* data, size_t size, std::vector<EntryInfo>& out, std::string& error) {
    out.clear();
    Walker w{data, size, error};
    return w.walk([&](const uint8_t* h, uint32_t) {
        EntryInfo e;
        e.packed = get32(h + 3);
        e.original = get32(h + 7);
        e.dos_time = get32(h + 11);
        e.attributes = get32(h + 15);
        e.crc = get32(h + 19);
        e.method = h[23];
        e.name.assign(reinterpret_cast<const char*>(h + ace_file_fixed), get16(h + 29));
        out.push_back(std::move(e));
        return true;
    });
}

}  // namespace acepack
