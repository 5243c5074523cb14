// The shipped host reads no command line and no environment of its own.
#include "lib/app.h"
#include "lib/generated.h"

#ifdef BRENNAVOX_TEST_HOOKS
#include <cstdlib>
#include <cstring>
#include <string_view>
#endif

// In test builds the arguments become run options; otherwise both are ignored and the client store
// is run.
int main(int argc, char** argv) {
#ifdef BRENNAVOX_TEST_HOOKS
  brennavox::RunOptions options;
  const brennavox::StoreData* store = &brennavox::generated::client_store();
  // The whole command line is kept, the program's name included, even arguments that the loop
  // below does not know and passes over.
  options.arguments.assign(argv, argv + argc);
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Steps i on, so the loop does not read the value as an option; an option that comes last gets
    // an empty string.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--store") {
      const std::string_view name = value();
      // Any other name falls back to the client store.
      store = name == "fixture"        ? &brennavox::generated::fixture_store()
              : name == "no-boot-page" ? &brennavox::generated::no_boot_page_store()
                                       : &brennavox::generated::client_store();
    } else if (arg == "--start-path") {
      options.start_path = value();
    } else if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--dump-after-ms") {
      // Text that is no number gives 0, as does a missing value.
      options.dump_after_ms = std::atoi(value());
    } else if (arg == "--print-first-script") {
      options.print_first_script = true;
    } else if (arg == "--single-instance") {
      options.single_instance = true;
    } else if (arg == "--save-to") {
      options.save_to = value();
    } else if (arg == "--quit-after-dump") {
      options.quit_after_dump = true;
    }
  }
  return brennavox::run(*store, options);
#else
  (void)argc;
  (void)argv;
  return brennavox::run(brennavox::generated::client_store());
#endif
}
