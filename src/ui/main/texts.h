/*
 * Holds the user-visible Portuguese strings of the main window, tray, prompts and errors, along
 * with the instance-lock base name and the window class name. Several entries are fragments that
 * callers join with other text, so their leading or trailing spaces, parentheses and newlines are
 * part of the result.
 */
#pragma once
// The main window's own words, in one place.

#include <string_view>

namespace quillmoor::ui::text {

inline constexpr std::string_view kProduct = "Quillmoor";
// The leading space lets it follow a name directly.
inline constexpr std::string_view kQuickTitleTail = " — Suporte remoto";
inline constexpr std::string_view kNoID = "— — —";
// The doubled backslash is a C++ escape, so the value holds a single one. A "Local\" prefix places
// a named kernel object in the current session's namespace.
inline constexpr std::string_view kInstanceBase = "Local\\QuillmoorInstance";
// ShowRunningInstance searches for another instance by this class name, so renaming it stops new
// processes from finding windows of running ones.
inline constexpr std::string_view kMainClass = "QuillmoorMain";

inline constexpr std::string_view kNoWindow = "Não foi possível criar a janela.";
// NoServerText builds head + error text + tail. For an error "x", the message starts with
// "Servidor não configurado (x)." followed by the help paragraph.
inline constexpr std::string_view kNoServerHead = "Servidor não configurado (";
inline constexpr std::string_view kNoServerTail =
    ").\n\nEste executável não tem o servidor embutido. Para testes, coloque um quillmoor.json "
    "válido ao lado do programa (veja LEIA-ME.txt). Para produção, gere o .exe com build.ps1 / "
    "build.sh.";
// "O " product " encontrou um erro e vai fechar:\n" fault "\n\nDetalhes em " path
inline constexpr std::string_view kCrashHead = "O ";
// Run assembles the crash message as head, product, middle, fault, tail, then the crash file path.
inline constexpr std::string_view kCrashMiddle = " encontrou um erro e vai fechar:\n";
inline constexpr std::string_view kCrashTail = "\n\nDetalhes em ";

inline constexpr std::string_view kAllowRemote = "Permitir controle remoto";
inline constexpr std::string_view kControlRemote = "Controlar dispositivo remoto";
inline constexpr std::string_view kRemoteSupport = "Suporte remoto";
inline constexpr std::string_view kYourID = "Sua ID";
inline constexpr std::string_view kPassword = "Senha";
inline constexpr std::string_view kQuickNote =
    "Informe o ID e a senha ao técnico. Para encerrar o suporte, basta fechar esta janela.";
inline constexpr std::string_view kPartnerLabel = "ID do parceiro";
inline constexpr std::string_view kPartnerCue = "Insira o ID do parceiro";
inline constexpr std::string_view kPasswordLater =
    "A senha é pedida depois que o computador for encontrado.";
inline constexpr std::string_view kEasyNote =
    "Com o acesso fácil, você entra neste computador com uma senha fixa sempre que o Quillmoor "
    "estiver aberto ou ao lado do relógio.";
inline constexpr std::string_view kConnect = "Conectar";
inline constexpr std::string_view kEasyCheck =
    "Permitir acesso fácil a este dispositivo (senha fixa, sem instalar)";
inline constexpr std::string_view kInstallLink =
    "Instalar acesso não assistido (tela de login, reinício, Ctrl+Alt+Del)…";
inline constexpr std::string_view kEdit = "Editar";
inline constexpr std::string_view kRemove = "Remover";
inline constexpr std::string_view kSearchCue = "Pesquisar dispositivos";
inline constexpr std::string_view kActivate = "Ativar…";
inline constexpr std::string_view kInstall = "Instalar…";
inline constexpr std::string_view kRestartAdmin = "Reiniciar como administrador";
inline constexpr std::string_view kNavSupport = "Suporte remoto";
inline constexpr std::string_view kNavDevices = "Dispositivos";
inline constexpr std::string_view kNavSettings = "Configurações";
// Both footers end in a newline, so whatever is appended after them starts on the next line.
inline constexpr std::string_view kFooterAgent = "Acesso não assistido ativo\n";
inline constexpr std::string_view kFooterAdmin = "Modo administrador\n";
inline constexpr std::string_view kVersionWord = "versão ";

inline constexpr std::string_view kConnecting = "Conectando ao servidor…";
inline constexpr std::string_view kReady = "Pronto para a conexão (conexão segura)";
// Like the session texts below, this is a prefix that callers complete with more text.
inline constexpr std::string_view kNoConnection = "Sem conexão: ";
inline constexpr std::string_view kCopied = "ID e senha copiados";
// The two minutes are wording only; nothing in this header sets how long access stays blocked.
inline constexpr std::string_view kLocked = "Acesso bloqueado por 2 min após várias senhas erradas";
// The opening parenthesis is left unclosed, so the caller must supply the closing one.
inline constexpr std::string_view kBadPassword = "Tentativa de acesso com senha incorreta (";
inline constexpr std::string_view kUpdating = "Atualizando o ";
inline constexpr std::string_view kSessionWith = "Sessão ativa com ";
inline constexpr std::string_view kSessionEnded = "Sessão encerrada: ";
// The notice after a restart the technician asked for: product + kResumedTitleTail.
inline constexpr std::string_view kResumedTitleTail = " voltou";
inline constexpr std::string_view kResumed =
    "O computador reiniciou. O técnico vai se reconectar automaticamente, com a mesma senha.";

// This is the question asked before closing while a technician is connected; kQuitBusy is the
// shorter form.
inline constexpr std::string_view kCloseBusy =
    "Há um técnico conectado a este computador.\nFechar o Quillmoor encerra a sessão. Continuar?";
inline constexpr std::string_view kQuitBusy =
    "Há um técnico conectado. Sair encerra a sessão. Continuar?";
inline constexpr std::string_view kTrayOpen = "Abrir o Quillmoor";
inline constexpr std::string_view kTrayQuit = "Sair";

}  // namespace quillmoor::ui::text
