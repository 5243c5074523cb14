// The demo catalogue: deterministic accounts, artists, albums, tracks, collections and home categories,
// with locally generated audio (sox + lame) and pictures (ImageMagick). Generated files are cached by
// their generation parameters, so seeding a fresh data folder a second time only copies files.
#include <unistd.h>
#include <map>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "core/process.h"
#include "explorer/explorer.h"
#include "listening/pictures.h"

namespace bvx {
namespace fs = std::filesystem;
namespace {

using Command = std::vector<std::string>;

struct MediaFile {
  fs::path output;   // file in the cache
  fs::path partial;  // written by the commands, renamed to `output` when complete
  fs::path target;   // where the data folder wants it
};

struct MediaJob : MediaFile {
  std::vector<Command> commands;  // run in order; together they write `partial` and every extra's
  // Further files the same commands write (a picture's scaled copies). They are stored in the cache
  // before `output`, so an `output` there means its extras are there too.
  std::vector<MediaFile> extras;
};

int run_command(const Command& cmd) { return run_quietly(cmd); }

// Small deterministic generator: the catalogue must not depend on the standard library's distributions.
struct Rng {
  unsigned long long state;
  explicit Rng(unsigned long long seed) : state(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
  unsigned next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(state >> 33);
  }
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<unsigned>(hi - lo + 1)); }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[next() % v.size()];
  }
};

std::string hex_color(Rng& rng) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", rng.range(20, 255), rng.range(20, 255), rng.range(20, 255));
  return buf;
}

std::string cache_name(const Command& a, const Command& b, const std::string& ext) {
  std::string key;
  for (const auto& part : a) key += part + "\x1f";
  for (const auto& part : b) key += part + "\x1f";
  return token_hash(key).substr(0, 24) + ext;
}

class MediaMaker {
 public:
  MediaMaker(fs::path cache, fs::path media, fs::path copies)
      : cache_(std::move(cache)), media_(std::move(media)), copies_(std::move(copies)) {
    fs::create_directories(cache_);
  }

  // A picture: a two-colour gradient, swirled; `name` is its path under media/static. Its copies at the
  // narrower served widths come with it, so a first list of covers does not make them one by one on the
  // request thread. The picture is written first: a copy older than it would be made again.
  std::string picture(const std::string& name, Rng& rng) {
    constexpr int kSide = 400;
    std::string c1 = hex_color(rng), c2 = hex_color(rng);
    int swirl = rng.range(60, 300);
    Command cmd{"convert",
                "-size",
                std::to_string(kSide) + "x" + std::to_string(kSide),
                "gradient:" + c1 + "-" + c2,
                "-swirl",
                std::to_string(swirl),
                "-quality",
                "85",
                "-write",
                "OUT"};
    size_t main_at = cmd.size() - 1;
    std::vector<std::pair<int, size_t>> copy_args;  // width, index of its output in `cmd`
    for (int width : kPictureWidths) {
      if (width >= kSide) continue;
      cmd.insert(cmd.end(), {"(", "+clone", "-resize", std::to_string(width) + "x", "-strip", "-write"});
      copy_args.emplace_back(width, cmd.size());
      cmd.insert(cmd.end(), {"OUT-" + std::to_string(width), "+delete", ")"});
    }
    cmd.push_back("null:");
    fs::path cached = cache_ / cache_name(cmd, {}, ".jpg");
    MediaJob job;
    job.output = cached;
    job.partial = cached.string() + scratch_ + ".jpg";
    job.target = media_ / "static" / name;
    cmd[main_at] = job.partial.string();
    for (auto [width, at] : copy_args) {
      std::string suffix = "-" + std::to_string(width) + ".jpg";
      fs::path output = cache_ / (cached.stem().string() + suffix);
      fs::path partial = output.string() + scratch_ + ".jpg";
      cmd[at] = partial.string();
      // Where PictureCopies looks for the copy of "static/<name>".
      job.extras.push_back({output, partial, copies_ / std::to_string(width) / "static" / name});
    }
    job.commands = {cmd};
    jobs_.push_back(std::move(job));
    return "/static/" + name;
  }

  // A short piece: two voices and a tremolo, faded in and out, encoded as MP3.
  std::string audio(const std::string& track_id, int seconds, Rng& rng) {
    static const std::vector<std::string> waves = {"sine", "triangle", "square", "sawtooth", "trapezium"};
    int f1 = rng.range(110, 440), f2 = rng.range(150, 880);
    std::string w1 = rng.pick(waves), w2 = rng.pick(waves);
    std::string trem = std::to_string(rng.range(1, 8));
    // Two voices on two synthetic channels, mixed down to mono: small files, quick to encode.
    Command sox{"sox",
                "-r",
                "22050",
                "-c",
                "2",
                "-n",
                "WAV",
                "synth",
                std::to_string(seconds),
                w1,
                std::to_string(f1),
                w2,
                std::to_string(f2),
                "tremolo",
                trem,
                "40",
                "fade",
                "q",
                "1",
                std::to_string(seconds),
                "2",
                "remix",
                "-",
                "gain",
                "-9"};
    Command lame{"lame", "--quiet", "-f", "-b", "48", "WAV", "OUT"};
    fs::path cached = cache_ / cache_name(sox, lame, ".mp3");
    fs::path wav = cached.string() + scratch_ + ".wav";
    fs::path partial = cached.string() + scratch_ + ".mp3";
    sox[6] = wav.string();
    lame[5] = wav.string();
    lame[6] = partial.string();
    MediaJob job;
    job.output = cached;
    job.partial = partial;
    job.target = media_ / "audio" / (track_id + ".mp3");
    job.commands = {sox, lame, {"rm", "-f", wav.string()}};
    jobs_.push_back(std::move(job));
    return "audio/" + track_id + ".mp3";
  }

  // Generates what the cache lacks (two at a time) and copies everything into the data folder.
  void finish(bool quiet) {
    std::vector<const MediaJob*> missing;
    for (const auto& job : jobs_) {
      if (!fs::exists(job.output)) missing.push_back(&job);
    }
    if (!quiet && !missing.empty()) {
      std::cout << "seed: generating " << missing.size() << " media files into " << cache_ << std::endl;
    }
    std::atomic<size_t> next{0};
    std::mutex failure_lock;
    std::string failure;
    auto worker = [&] {
      for (size_t i = next++; i < missing.size(); i = next++) {
        {
          std::lock_guard lock(failure_lock);
          if (!failure.empty()) return;
        }
        const MediaJob& job = *missing[i];
        for (const auto& cmd : job.commands) {
          if (run_command(cmd) != 0) {
            std::lock_guard lock(failure_lock);
            failure = "media generation failed: " + cmd[0];
            return;
          }
        }
        // The finished files appear under their final names only once complete, the main one last.
        for (const MediaFile* file : files_of(job)) {
          std::error_code ec;
          fs::rename(file->partial, file->output, ec);
          if (ec) {
            std::lock_guard lock(failure_lock);
            failure = "cannot store " + file->output.string();
            return;
          }
        }
      }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    if (!failure.empty()) throw std::runtime_error(failure + " (are sox, lame and ImageMagick installed?)");
    for (const auto& job : jobs_) {
      place(job);
      for (const auto& extra : job.extras) {
        place(extra);
        // A seed sharing the cache may have replaced the copy with its own, written before this picture;
        // a copy that looks older than its picture would be made again.
        if (fs::last_write_time(extra.target) < fs::last_write_time(job.target)) {
          fs::last_write_time(extra.target, fs::last_write_time(job.target));
        }
      }
    }
  }

 private:
  static std::vector<const MediaFile*> files_of(const MediaJob& job) {
    std::vector<const MediaFile*> files;
    for (const auto& extra : job.extras) files.push_back(&extra);
    files.push_back(&job);
    return files;
  }

  static void place(const MediaFile& file) {
    fs::create_directories(file.target.parent_path());
    std::error_code ec;
    fs::create_hard_link(file.output, file.target, ec);
    if (ec) fs::copy_file(file.output, file.target, fs::copy_options::overwrite_existing);
  }

  fs::path cache_;
  fs::path media_;
  fs::path copies_;
  std::vector<MediaJob> jobs_;
  // Another seed may share the cache at the same time (parallel tests): scratch files carry our own
  // tag, and the finished file replaces the cache entry atomically.
  std::string scratch_ = ".part-" + std::to_string(::getpid()) + "-" + random_token(6);
};

const std::vector<std::string> kTags = {"Electronic", "Ambient", "Rock", "Jazz",  "Hip-Hop", "Classical",
                                        "Pop",        "Techno",  "Folk", "Lo-Fi", "Funk",    "Soul"};
const std::vector<std::string> kArtistFirst = {"Neon",  "Velvet", "Paper",  "Silver", "Echo",    "Lunar",
                                               "Amber", "Static", "Golden", "Hollow", "Crimson", "Quiet"};
const std::vector<std::string> kArtistSecond = {"Harbor", "Foxes", "Machines", "Orchard", "Pilots", "Tides",
                                                "Atlas",  "Choir", "Garden",   "Signals", "Rivers", "Lanterns"};
const std::vector<std::string> kAdjectives = {"Midnight", "Broken", "Electric", "Slow",   "Distant", "Warm",
                                              "Falling",  "Hidden", "Endless",  "Bright", "Lonely",  "Wild",
                                              "Frozen",   "Golden", "Restless", "Silent"};
const std::vector<std::string> kNouns = {"Drive", "Signal",  "Summer",  "Heart",  "Rain",    "City",
                                         "Waves", "Fire",    "Dreams",  "Echoes", "Horizon", "Motion",
                                         "Light", "Shadows", "Letters", "Stars"};

std::string two_digits(int n, const char* prefix, int width = 2) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*d", prefix, width, n);
  return buf;
}

}  // namespace

void seed_demo(App& app) {
  const Settings& s = app.settings();
  Store& store = app.store();
  Db& db = app.db();
  if (!s.quiet) std::cout << "seed: building the demo catalogue (" << s.seed_tracks << " tracks)" << std::endl;
  MediaMaker media(s.media_cache, app.media_dir(), picture_copies_root(s.data_dir));
  Rng rng(20261215);

  db.transaction([&] {
    auto make_user = [&](const std::string& email, const std::string& username, const std::string& password,
                         const std::string& first, const std::string& last, const std::string& role, Units balance) {
      NewUser u{email, username, hash_password(password), first, last, "PRIVATE", std::string("1990-01-01")};
      u.role = role;
      u.confirmed = true;
      u.balance = balance;
      long long id = store.create_user(u);
      welcome(app.accounts(), id);
      return id;
    };
    long long listener = make_user("listener@brennavox.local", "demo_listener", s.listener_password, "LISA", "LISTENER",
                                   "user", s.listener_balance.value_or(s.starting_balance));
    long long creator = make_user("creator@brennavox.local", "demo_creator", s.creator_password, "CARL", "CREATOR",
                                  "creator", s.starting_balance);
    make_user(s.admin_email, "admin", s.admin_password, "ADA", "ADMIN", "admin", s.starting_balance);
    for (const auto& [email, balance] : s.seed_accounts) {
      std::string username;
      for (char c : email.substr(0, email.find('@'))) {
        username.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
      }
      make_user(email, username, s.listener_password, "TEST", "LISTENER", "user", balance);
    }

    for (const auto& tag : kTags) db.run("INSERT INTO tags (name) VALUES (?)", {tag});

    const int artist_count = 12, album_count = 20;
    std::string joined = "2024-01-01T00:00:00Z";
    for (int a = 1; a <= artist_count; ++a) {
      std::string id = two_digits(a, "ar");
      std::string name =
          kArtistFirst[(a - 1) % kArtistFirst.size()] + " " + kArtistSecond[(a * 7) % kArtistSecond.size()];
      std::string handle;
      for (char c : name) handle.push_back(c == ' ' ? '.' : static_cast<char>(std::tolower(c)));
      std::string pic = media.picture("pics/artist-" + id + ".jpg", rng);
      db.run("INSERT INTO artists (id, name, pic_url, owner_id, instagram, created_at) VALUES (?,?,?,?,?,?)",
             {id, name, pic, creator, handle, iso_time(1704067200LL + a * 86400LL * 9)});
    }
    for (int b = 1; b <= album_count; ++b) {
      std::string id = two_digits(b, "al");
      std::string title = kAdjectives[(b * 3) % kAdjectives.size()] + " " + kNouns[(b * 5) % kNouns.size()];
      char date[16];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2023 + b % 3, 1 + b % 12, 1 + (b * 7) % 28);
      std::string pic = media.picture("pics/album-" + id + ".jpg", rng);
      db.run("INSERT INTO albums (id, title, pic_url, release_date, owner_id, created_at) VALUES (?,?,?,?,?,?)",
             {id, title, pic, std::string(date), creator, iso_time(1704067200LL + b * 86400LL * 5)});
      db.run("INSERT INTO album_artists (album_id, artist_id, position) VALUES (?,?,0)",
             {id, two_digits((b - 1) % artist_count + 1, "ar")});
    }

    std::vector<std::string> track_ids;
    // Each album's tracks have positions in seeding order, so a track added later at a position goes there.
    std::map<int, long long> next_position;
    for (int t = 1; t <= s.seed_tracks; ++t) {
      Rng trng(static_cast<unsigned long long>(t) * 7919ULL);  // per track, so a smaller seed is a prefix
      std::string id = two_digits(t, "t", 3);
      int album = (t - 1) % album_count + 1;
      bool single = t % 7 == 0;
      int artist = (album - 1) % artist_count + 1;
      std::string title = kAdjectives[trng.next() % kAdjectives.size()] + " " + kNouns[trng.next() % kNouns.size()];
      int seconds = trng.range(20, 90);
      double elo = 1200 + trng.range(0, 600) + trng.range(0, 99) / 100.0;
      char date[16];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2023 + t % 3, 1 + t % 12, 1 + (t * 11) % 28);
      std::string audio = media.audio(id, seconds, trng);
      db.run(
          "INSERT INTO tracks (id, title, duration_seconds, release_date, album_id, elo, owner_id, audio_file, "
          "created_at, album_position) VALUES (?,?,?,?,?,?,?,?,?,?)",
          {id, title, static_cast<long long>(seconds), std::string(date),
           single ? SqlValue(nullptr) : SqlValue(two_digits(album, "al")), elo, creator, audio,
           iso_time(1735689600LL + t * 3600LL * 13), single ? SqlValue(nullptr) : SqlValue(next_position[album]++)});
      db.run("INSERT INTO track_artists (track_id, artist_id, position) VALUES (?,?,0)",
             {id, two_digits(artist, "ar")});
      if (t % 5 == 0) {  // a featured artist now and then
        db.run("INSERT INTO track_artists (track_id, artist_id, position) VALUES (?,?,1)",
               {id, two_digits(artist % artist_count + 1, "ar")});
      }
      int tag_count = trng.range(1, 3);
      for (int k = 0; k < tag_count; ++k) {
        db.run("INSERT OR IGNORE INTO track_tags (track_id, tag) VALUES (?,?)",
               {id, kTags[(artist + k * 5 + trng.range(0, 1)) % kTags.size()]});
      }
      track_ids.push_back(id);
    }

    // Each artist's style profile: the share of each tag among their tracks, in percent.
    for (int a = 1; a <= artist_count; ++a) {
      std::string id = two_digits(a, "ar");
      auto rows = db.query(
          "SELECT tt.tag, COUNT(*) FROM track_tags tt JOIN track_artists ta ON ta.track_id = tt.track_id "
          "WHERE ta.artist_id = ? GROUP BY tt.tag",
          {id});
      long long total = 0;
      for (const auto& r : rows) total += as_int(r[1]);
      json stats = json::object();
      for (const auto& r : rows)
        stats[as_text(r[0])] =
            std::round(1000.0 * static_cast<double>(as_int(r[1])) / static_cast<double>(total)) / 10.0;
      db.run("UPDATE artists SET tag_stats = ? WHERE id = ?", {stats.dump(), id});
    }

    struct CollectionDef {
      const char* name;
      const char* description;
    };
    const std::vector<CollectionDef> collections = {
        {"Trending Now", "The tracks everyone is comparing this week."},
        {"Fresh Finds", "New releases that just entered the ranking."},
        {"Top Rated", "The highest Elo ratings of the catalogue."},
        {"Late Night", "Slow and warm, for after midnight."},
        {"Partner Picks: Harbor Records", "Selected by our partner label."},
        {"Partner Picks: Orchard Sound", "A partner's favourite finds."},
        {"Deep Focus", "Steady pieces to work to."},
        {"Chill Sunday", "Easy listening for a slow day."},
        {"Workout Energy", "Fast and bright."},
        {"Acoustic Corner", "Plucked strings and soft voices."},
    };
    for (size_t c = 0; c < collections.size(); ++c) {
      std::string id = two_digits(static_cast<int>(c + 1), "c");
      std::string pic = media.picture("pics/collection-" + id + ".jpg", rng);
      db.run("INSERT INTO collections (id, name, description, pic_url) VALUES (?,?,?,?)",
             {id, std::string(collections[c].name), std::string(collections[c].description), pic});
      if (track_ids.empty()) continue;
      int size = std::min<int>(12, static_cast<int>(track_ids.size()));
      for (int k = 0; k < size; ++k) {
        const std::string& track = track_ids[(c * 9 + static_cast<size_t>(k) * 3) % track_ids.size()];
        db.run("INSERT OR IGNORE INTO collection_tracks (collection_id, track_id, position) VALUES (?,?,?)",
               {id, track, static_cast<long long>(k)});
      }
    }
    struct CategoryDef {
      const char* name;
      bool main;
      std::vector<int> collections;
    };
    const std::vector<CategoryDef> categories = {
        {"all_genres", true, {1, 2, 3, 4}}, {"Partners", true, {5, 6}}, {"Focus", false, {7, 10}},
        {"Chill", false, {8, 4}},           {"Workout", false, {9, 1}},
    };
    for (size_t k = 0; k < categories.size(); ++k) {
      db.run("INSERT INTO home_categories (name, is_main, position) VALUES (?,?,?)",
             {std::string(categories[k].name), static_cast<long long>(categories[k].main), static_cast<long long>(k)});
      long long cat = db.last_insert_id();
      long long pos = 0;
      for (int c : categories[k].collections) {
        db.run("INSERT INTO category_collections (category_id, collection_id, position) VALUES (?,?,?)",
               {cat, two_digits(c, "c"), pos++});
      }
    }
    // The listener's library: a few liked tracks and explorer votes, so those screens are not empty.
    for (size_t k = 0; k < track_ids.size() && k < 6; ++k) {
      std::string when = iso_time(1760000000LL + static_cast<long long>(k) * 3600);
      if (k % 2 == 0) {
        db.run("INSERT INTO track_likes (user_id, track_id, created_at) VALUES (?,?,?)",
               {listener, track_ids[k], when});
      } else {
        db.run("INSERT INTO explorer_likes (user_id, track_id, is_voted_for, created_at) VALUES (?,?,?,?)",
               {listener, track_ids[k], static_cast<long long>(k != 5), when});
      }
    }
    seed_explorer(app.settings(), app.catalogue());
    // Media last inside the transaction: a failure leaves the data folder unseeded, not half-seeded.
    media.finish(s.quiet);
  });
  if (!s.quiet) std::cout << "seed: done" << std::endl;
}

}  // namespace bvx
