// Turns a directory (the client's build output) into a generated C++ source plus a blob of
// Brotli-compressed files: the perfect-hash index, the script hashes of the content-security policy
// and the service origins the policy must list. Usage:
//   brennavox-make-store --name NAME --root DIR --out-cpp FILE --out-bin FILE [--format elf|coff]
// It runs on the build machine, also when the host is cross-built: --format names the object format
// of the target, whose assembler takes the blob in with .incbin.
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/phf.h"
#include "lib/uri.h"
#include "sha256.h"

namespace fs = std::filesystem;
using brennavox::phf::Displacement;
using brennavox::phf::Hashes;

namespace {

struct File {
  std::string key;
  std::string raw;
  std::string compressed;
  std::vector<std::string> inline_script_hashes;
};

[[noreturn]] void die(const std::string& message) {
  std::cerr << "brennavox-make-store: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) die("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool already_compressed(const std::string& key) {
  static const char* const kExtensions[] = {".png", ".PNG",  ".jpg",   ".jpeg", ".webp", ".gif",
                                            ".zip", ".woff", ".woff2", ".pdf",  ".mp3"};
  for (const char* ext : kExtensions)
    if (key.ends_with(ext)) return true;
  return false;
}

std::string compress(const std::string& key, const std::string& raw) {
  // Quality 11 is slow on tens of megabytes of pictures that barely shrink; 9 is nearly as small.
  const int quality = raw.size() <= (4u << 20) && !already_compressed(key) ? BROTLI_MAX_QUALITY : 9;
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  if (size == 0) size = raw.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const uint8_t*>(raw.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    die("brotli compression failed");
  out.resize(size);
  return out;
}

std::string sha256_source(std::string_view bytes) {
  const auto digest = brennavox::tools::sha256(bytes);
  return "'sha256-" + brennavox::tools::base64(digest.data(), digest.size()) + "'";
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The text of every inline <script> block (no src attribute), exactly as it stands between the tags.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  const std::string l = lower(html);
  std::size_t pos = 0;
  while ((pos = l.find("<script", pos)) != std::string::npos) {
    const std::size_t tag_end = l.find('>', pos);
    if (tag_end == std::string::npos) break;
    const std::string tag = l.substr(pos, tag_end - pos);
    const std::size_t close = l.find("</script", tag_end + 1);
    if (close == std::string::npos) break;
    static const std::regex src_attr(R"((\s)src\s*=)");
    if (!std::regex_search(tag, src_attr)) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close + 8;
  }
  return out;
}

// PUBLIC_* values of the public configuration ("export const env={KEY:"value",…}").
std::map<std::string, std::string> read_env(const fs::path& env_js) {
  std::map<std::string, std::string> env;
  if (!fs::exists(env_js)) return env;
  const std::string text = read_file(env_js);
  static const std::regex pair(R"re((PUBLIC_[A-Z0-9_]+)\s*:\s*("(?:[^"\\]|\\.)*"))re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pair); it != std::sregex_iterator(); ++it) {
    auto value = nlohmann::json::parse((*it)[2].str(), nullptr, false);
    if (value.is_string()) env[(*it)[1].str()] = value.get<std::string>();
  }
  return env;
}

// scheme://host[:port] of plain http/ws addresses; secure ones are already covered by https:/wss:.
std::optional<std::string> insecure_origin(const std::string& url) {
  const auto uri = brennavox::split_uri(url);
  if (!uri || (uri->scheme != "http" && uri->scheme != "ws") || uri->host.empty()) return std::nullopt;
  std::string origin = uri->scheme + "://" + lower(uri->host);
  if (uri->port != -1) origin += ":" + std::to_string(uri->port);
  return origin;
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  char buf[8];
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

struct Table {
  std::uint64_t seed = 0;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slot_to_file;
};

// CHD-style construction: largest buckets first, each gets the first displacement pair that puts
// all its keys on free slots; a new seed if some bucket finds none.
Table build_table(const std::vector<File>& files) {
  const auto n = static_cast<std::uint32_t>(files.size());
  const std::uint32_t buckets = brennavox::phf::bucket_count(n);
  const std::uint32_t table = brennavox::phf::table_size(n);
  for (std::uint64_t seed = 1; seed < 1000; ++seed) {
    std::vector<Hashes> hashes;
    hashes.reserve(files.size());
    for (const auto& f : files) hashes.push_back(brennavox::phf::hash(f.key, seed));
    std::vector<std::vector<std::uint32_t>> members(buckets);
    for (std::uint32_t i = 0; i < n; ++i) members[brennavox::phf::bucket(hashes[i], buckets)].push_back(i);
    std::vector<std::uint32_t> order(buckets);
    for (std::uint32_t b = 0; b < buckets; ++b) order[b] = b;
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return members[a].size() > members[b].size(); });

    Table t;
    t.seed = seed;
    t.displacements.assign(buckets, {0, 0});
    t.slot_to_file.assign(table, SIZE_MAX);
    bool ok = true;
    for (std::uint32_t b : order) {
      if (members[b].empty()) continue;
      bool placed = false;
      for (std::uint32_t d1 = 0; d1 < table && !placed; ++d1) {
        for (std::uint32_t d2 = 0; d2 < table && !placed; ++d2) {
          std::vector<std::uint32_t> slots;
          bool fits = true;
          for (auto i : members[b]) {
            auto s = brennavox::phf::slot(hashes[i], {d1, d2}, table);
            if (t.slot_to_file[s] != SIZE_MAX || std::find(slots.begin(), slots.end(), s) != slots.end()) {
              fits = false;
              break;
            }
            slots.push_back(s);
          }
          if (!fits) continue;
          for (std::size_t k = 0; k < slots.size(); ++k) t.slot_to_file[slots[k]] = members[b][k];
          t.displacements[b] = {d1, d2};
          placed = true;
        }
      }
      if (!placed) {
        ok = false;
        break;
      }
    }
    if (ok) return t;
  }
  die("no perfect hash found");
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) die("cannot write " + path.string());
}

int run(int argc, char** argv) {
  std::string name, root, out_cpp, out_bin, format = "elf";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view a = argv[i];
    if (a == "--name")
      name = argv[i + 1];
    else if (a == "--root")
      root = argv[i + 1];
    else if (a == "--out-cpp")
      out_cpp = argv[i + 1];
    else if (a == "--out-bin")
      out_bin = argv[i + 1];
    else if (a == "--format")
      format = argv[i + 1];
    else
      die("unknown option " + std::string(a));
  }
  if (name.empty() || root.empty() || out_cpp.empty() || out_bin.empty())
    die("usage: --name NAME --root DIR --out-cpp FILE --out-bin FILE");
  if (!std::regex_match(name, std::regex("[a-z_][a-z0-9_]*"))) die("bad store name " + name);
  if (format != "elf" && format != "coff") die("unknown format " + format + " (elf or coff)");

  std::vector<File> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    File f;
    f.key = "/" + fs::relative(e.path(), root).generic_string();
    f.raw = read_file(e.path());
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
  if (files.empty()) die("no files under " + root);

  // Compression dominates the build time of a store full of pictures: two workers share the files.
  {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i; (i = next++) < files.size();) files[i].compressed = compress(files[i].key, files[i].raw);
    };
    std::thread helper(work);
    work();
    helper.join();
  }

  std::vector<std::string> global_hashes;
  for (auto& f : files) {
    if (f.key.ends_with(".js")) global_hashes.push_back(sha256_source(f.raw));
    if (f.key.ends_with(".html"))
      for (const auto& script : inline_scripts(f.raw)) f.inline_script_hashes.push_back(sha256_source(script));
  }

  const auto env = read_env(fs::path(root) / "_app" / "env.js");
  std::set<std::string> service_origins, script_origins;
  for (const auto& [key, value] : env) {
    if ((key.ends_with("_ENDPOINT") || key == "PUBLIC_SERVER_WEBSOCKET"))
      if (auto o = insecure_origin(value)) service_origins.insert(*o);
    if (key == "PUBLIC_RECAPTCHA_URL" || key == "PUBLIC_RECAPTCHA_SCRIPT_URL")
      if (auto o = insecure_origin(value)) script_origins.insert(*o);
  }
  std::string sign_in_url;
  if (auto it = env.find("PUBLIC_SERVER_ENDPOINT"); it != env.end() && !it->second.empty()) {
    sign_in_url = it->second;
    while (!sign_in_url.empty() && sign_in_url.back() == '/') sign_in_url.pop_back();
    sign_in_url += "/auth/google";
  }

  const Table table = build_table(files);

  std::string blob;
  std::vector<std::size_t> offsets;
  for (const auto& f : files) {
    offsets.push_back(blob.size());
    blob += f.compressed;
  }
  write_file(out_bin, blob);

  const std::string sym = "brennavox_store_" + name + "_blob";
  std::string bin_path = fs::absolute(out_bin).string();
  if (bin_path.find_first_of("\"\\\n") != std::string::npos) die("unsupported characters in " + bin_path);
  const std::string& asm_path = bin_path;

  std::ostringstream o;
  o << "// Generated by brennavox-make-store from " << root << "; do not edit.\n"
    << "#include \"lib/generated.h\"\n\n"
    // ELF: an allocated read-only section; COFF: a read-only data section in the .rdata group.
    << "__asm__(\".section " << (format == "coff" ? ".rdata$brennavox_" : ".rodata.brennavox_") << name
    << (format == "coff" ? ",\\\"dr\\\"" : ",\\\"a\\\",@progbits") << "\\n\"\n"
    << "        \".balign 16\\n\"\n"
    << "        \".globl " << sym << "\\n\"\n"
    << "        \"" << sym << ":\\n\"\n"
    << "        \".incbin \\\"" << asm_path << "\\\"\\n\"\n"
    << "        \".byte 0\\n\"\n"
    << "        " << (format == "coff" ? "\".text\\n\");\n" : "\".previous\\n\");\n")
    << "extern \"C\" const unsigned char " << sym << "[];\n\n"
    << "namespace brennavox::generated {\nnamespace {\n\n";

  o << "constexpr phf::Displacement kDisplacements[] = {\n";
  for (const auto& d : table.displacements) o << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
  o << "};\n\n";

  std::vector<std::string> page_hashes;
  std::vector<std::pair<std::size_t, std::size_t>> page_ranges(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    page_ranges[i] = {page_hashes.size(), files[i].inline_script_hashes.size()};
    for (const auto& h : files[i].inline_script_hashes) page_hashes.push_back(h);
  }

  o << "const StoreEntry kEntries[] = {\n";
  for (const std::size_t i : table.slot_to_file) {
    if (i == SIZE_MAX) {
      o << "    {\"\", nullptr, 0, 0, 0, 0},\n";
      continue;
    }
    const auto& f = files[i];
    o << "    {" << cpp_string(f.key) << ", " << sym << " + " << offsets[i] << ", " << f.compressed.size() << ", "
      << f.raw.size() << ", " << page_ranges[i].first << ", " << page_ranges[i].second << "},\n";
  }
  o << "};\n\n";

  auto write_views = [&](const char* var, const auto& items) {
    o << "constexpr std::string_view " << var << "[] = {\n";
    for (const auto& s : items) o << "    " << cpp_string(s) << ",\n";
    o << "    \"\"};\n\n";
  };
  write_views("kGlobalScriptHashes", global_hashes);
  write_views("kServiceOrigins", service_origins);
  write_views("kScriptOrigins", script_origins);

  o << "constexpr CspHash kPageHashes[] = {\n";
  for (const auto& h : page_hashes) o << "    {HashKind::Script, " << cpp_string(h) << "},\n";
  o << "    {HashKind::Script, \"\"}};\n\n";

  o << "const StoreData kStore{\n"
    << "    " << table.seed << "ull,\n"
    << "    kDisplacements,\n"
    << "    kEntries,\n"
    << "    " << files.size() << ",\n"
    << "    std::span(kGlobalScriptHashes, " << global_hashes.size() << "),\n"
    << "    std::span(kPageHashes, " << page_hashes.size() << "),\n"
    << "    std::span(kServiceOrigins, " << service_origins.size() << "),\n"
    << "    std::span(kScriptOrigins, " << script_origins.size() << "),\n"
    << "    " << cpp_string(sign_in_url) << "};\n\n"
    << "}  // namespace\n\n"
    << "const StoreData& " << name << "_store() { return kStore; }\n\n"
    << "}  // namespace brennavox::generated\n";
  write_file(out_cpp, o.str());

  std::size_t raw_total = 0;
  for (const auto& f : files) raw_total += f.raw.size();
  std::cout << "asset store '" << name << "': " << files.size() << " files, " << raw_total << " bytes → " << blob.size()
            << " stored bytes, " << table.displacements.size() << " displacement pairs, " << global_hashes.size()
            << " script hashes, " << page_hashes.size() << " inline hashes\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A failure the builder did not foresee (a file system error, memory) is still one line and exit code 1.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    die(e.what());
  }
}
