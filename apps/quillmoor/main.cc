// quillmoor: the headless command-line face of the program.

#include <cstdio>
#include <cstring>
#include <string_view>

#include "apps/quillmoor/rendezvous_cmds.h"
#include "apps/quillmoor/selftest_secure.h"
#include "apps/quillmoor/serve_synthetic.h"
#include "apps/quillmoor/view_direct.h"

namespace {

constexpr const char* kVersion = "1.4.2";

void Usage() {
  std::fprintf(stderr,
               "uso: quillmoor COMANDO\n"
               "  version            mostra a versão\n"
               "  selftest-secure    canal seguro entre duas pontas locais, com medição\n"
               "                     [--mb N] megabytes a transferir (512)\n"
               "  serve-synthetic    serve a tela sintética por TCP direto (desenvolvimento)\n"
               "                     --listen ENDEREÇO --password SENHA [--sessions N] [--still]\n"
               "  view-direct        conecta por TCP direto e salva a imagem remota\n"
               "                     ENDEREÇO --password SENHA [--snapshot ARQUIVO.png] [--seconds N]\n"
               "  (a senha também pode vir de QUILLMOOR_PASSWORD)\n"
               "  register           registra este computador no servidor e mostra o ID\n"
               "  query ID...        diz se cada ID está online\n");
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
  if (command == "serve-synthetic") return quillmoor::cli::ServeSynthetic(argc - 1, argv + 1);
  if (command == "view-direct") return quillmoor::cli::ViewDirect(argc - 1, argv + 1);
  if (command == "register") return quillmoor::cli::Register(argc - 1, argv + 1);
  if (command == "query") return quillmoor::cli::Query(argc - 1, argv + 1);
  Usage();
  return 2;
}
