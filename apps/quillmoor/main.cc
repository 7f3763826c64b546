// quillmoor: the headless command-line face of the program.

#include <cstdio>
#include <cstring>
#include <string_view>

#include "apps/quillmoor/selftest_secure.h"

namespace {

constexpr const char* kVersion = "1.4.2";

void Usage() {
  std::fprintf(stderr,
               "uso: quillmoor COMANDO\n"
               "  version            mostra a versão\n"
               "  selftest-secure    canal seguro entre duas pontas locais, com medição\n"
               "                     [--mb N] megabytes a transferir (512)\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return 2;
  }
  const std::string_view command = argv[1];
  if (command == "version") {
    std::printf("quillmoor %s\n", kVersion);
    return 0;
  }
  if (command == "selftest-secure") return quillmoor::cli::SelftestSecure(argc - 1, argv + 1);
  Usage();
  return 2;
}
