// quillmoor: the headless command-line face of the program.

#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/modes.h"
#include "app/unattended.h"
#include "apps/quillmoor/args.h"
#include "apps/quillmoor/host_cmd.h"
#include "apps/quillmoor/rendezvous_cmds.h"
#include "apps/quillmoor/selftest_secure.h"
#include "apps/quillmoor/terminal.h"
#include "apps/quillmoor/view_cmd.h"
#include "base/log.h"
#include "base/version.h"

namespace {

// Prints the command list to standard error. Callers pair it with exit code 2, the code this
// program uses for every bad invocation.
void Usage() {
  std::fprintf(stderr,
               "uso: quillmoor COMANDO\n"
               "  host               espera técnicos: mostra ID e senha, pergunta antes de cada sessão\n"
               "                     [--synthetic | --screen] [--allow] [--sessions N] [--keep-password]\n"
               "  view ID            conecta a um computador pelo ID e senha\n"
               "                     [--remember] [--snapshot ARQUIVO.png]\n"
               "                     [--seconds N] [--quality NOME] [--fps N] [--type TEXTO] [--click X,Y]\n"
               "                     [ls PASTA | get REMOTO LOCAL | put LOCAL PASTA_REMOTA | shell [-c CMD]]\n"
               "  unattended         define a senha de acesso sem confirmação [--delete apaga]\n"
               "  register           registra este computador no servidor e mostra o ID\n"
               "  query ID...        diz se cada ID está online\n"
               "  selftest-secure    canal seguro entre duas pontas locais, com medição [--mb N]\n"
               "  version            mostra a versão\n"
               "  as senhas são pedidas no terminal sem aparecer, ou lidas da entrada padrão\n"
               "  ou de QUILLMOOR_PASSWORD (evite --password: outros usuários a veem)\n");
}

// Returns 2 so a caller can print and exit in one statement.
int UnattendedUsage() {
  std::fprintf(stderr,
               "uso: quillmoor unattended          (pede a senha; ou QUILLMOOR_PASSWORD, ou a entrada padrão)\n"
               "     quillmoor unattended --delete (apaga)\n");
  return 2;
}

// The new unattended password: the old positional form (shown in the process
// list, kept for old scripts; "" deletes), QUILLMOOR_PASSWORD, or asked.
std::optional<std::string> UnattendedPassword(const quillmoor::cli::Args& args) {
  // Sources are tried in a fixed order: --delete, then a positional argument, then PasswordFrom,
  // and only then the user is asked. A nullopt from ReadSecret (end of input or an empty line)
  // reaches Unattended as "no password given".
  if (args.Has("delete")) return "";
  if (!args.positional.empty()) return args.positional[0];
  if (auto p = quillmoor::cli::PasswordFrom(args)) return p;
  return quillmoor::cli::ReadSecret("senha de acesso sem confirmação: ");
}

int Unattended(int argc, char** argv) {
  auto args = quillmoor::cli::ParseArgs(argc, argv, {"delete"});
  // Rejected: options that do not parse, more than one positional argument, or --delete together
  // with a positional password.
  if (!args || args->positional.size() > 1 || (args->Has("delete") && !args->positional.empty())) {
    return UnattendedUsage();
  }
  const auto password = UnattendedPassword(*args);
  if (!password) {
    std::fprintf(stderr, "quillmoor: nenhuma senha informada (para apagar: quillmoor unattended --delete)\n");
    return 2;
  }
  if (auto st = quillmoor::app::SetUnattendedPassword(*password); !st) {
    return quillmoor::cli::Fatal(st.error());
  }
  // The message comes from asking HasUnattended after the change, not from the input, so it
  // reports what is actually stored.
  quillmoor::cli::Print(quillmoor::app::HasUnattended() ? "senha de acesso sem confirmação definida"
                                                        : "senha de acesso sem confirmação apagada");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  quillmoor::base::InstallTerminateHandler();
  // The command-line tool never replaces itself: it announces no program hash and
  // ignores update offers, whatever the server has.
  quillmoor::app::QuickMode = true;
  // Runs before any output so the Portuguese UTF-8 messages show correctly on a Windows console.
  quillmoor::cli::PrepareConsole();
  if (argc < 2) {
    Usage();
    return 2;
  }
  // argv[1] picks the command. Each handler gets argc - 1 and argv + 1, so its own argv[0] is the
  // command name and its options start at index 1.
  const std::string_view command = argv[1];
  if (command == "version") {
    std::printf("quillmoor %s\n", quillmoor::base::kProgramVersion);
    return 0;
  }
  if (command == "host") return quillmoor::cli::Host(argc - 1, argv + 1);
  if (command == "view") return quillmoor::cli::View(argc - 1, argv + 1);
  if (command == "unattended") return Unattended(argc - 1, argv + 1);
  if (command == "selftest-secure") return quillmoor::cli::SelftestSecure(argc - 1, argv + 1);
  if (command == "register") return quillmoor::cli::Register(argc - 1, argv + 1);
  if (command == "query") return quillmoor::cli::Query(argc - 1, argv + 1);
  // Unknown commands get the usage text and exit code 2, the same as calling with no command.
  Usage();
  return 2;
}
