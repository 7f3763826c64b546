// quillmoor: the headless command-line face of the program.

#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/unattended.h"
#include "apps/quillmoor/host_cmd.h"
#include "apps/quillmoor/rendezvous_cmds.h"
#include "apps/quillmoor/selftest_secure.h"
#include "apps/quillmoor/terminal.h"
#include "apps/quillmoor/view_cmd.h"

namespace {

constexpr const char* kVersion = "1.4.2";

void Usage() {
  std::fprintf(stderr,
               "uso: quillmoor COMANDO\n"
               "  host               espera técnicos: mostra ID e senha, pergunta antes de cada sessão\n"
               "                     [--synthetic | --screen] [--allow] [--sessions N] [--keep-password]\n"
               "  view ID            conecta a um computador pelo ID e senha\n"
               "                     [--password SENHA] [--remember] [--snapshot ARQUIVO.png]\n"
               "                     [--seconds N] [--quality NOME] [--fps N] [--type TEXTO] [--click X,Y]\n"
               "                     [ls PASTA | get REMOTO LOCAL | put LOCAL PASTA_REMOTA | shell [-c CMD]]\n"
               "  unattended SENHA   define a senha de acesso sem confirmação (\"\" apaga)\n"
               "  register           registra este computador no servidor e mostra o ID\n"
               "  query ID...        diz se cada ID está online\n"
               "  selftest-secure    canal seguro entre duas pontas locais, com medição [--mb N]\n"
               "  version            mostra a versão\n"
               "  (a senha também pode vir de QUILLMOOR_PASSWORD)\n");
}

int Unattended(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: quillmoor unattended SENHA   (\"\" apaga)\n");
    return 2;
  }
  if (auto st = quillmoor::app::SetUnattendedPassword(argv[1]); !st) {
    return quillmoor::cli::Fatal(st.error());
  }
  quillmoor::cli::Print(quillmoor::app::HasUnattended() ? "senha de acesso sem confirmação definida"
                                                        : "senha de acesso sem confirmação apagada");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  quillmoor::cli::PrepareConsole();
  if (argc < 2) {
    Usage();
    return 2;
  }
  const std::string_view command = argv[1];
  if (command == "version") {
    std::printf("quillmoor %s\n", kVersion);
    return 0;
  }
  if (command == "host") return quillmoor::cli::Host(argc - 1, argv + 1);
  if (command == "view") return quillmoor::cli::View(argc - 1, argv + 1);
  if (command == "unattended") return Unattended(argc - 1, argv + 1);
  if (command == "selftest-secure") return quillmoor::cli::SelftestSecure(argc - 1, argv + 1);
  if (command == "register") return quillmoor::cli::Register(argc - 1, argv + 1);
  if (command == "query") return quillmoor::cli::Query(argc - 1, argv + 1);
  Usage();
  return 2;
}
