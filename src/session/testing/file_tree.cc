#include "session/testing/file_tree.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <system_error>

namespace quillmoor::session::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  path_ = fs::temp_directory_path() /
          ("qm-files-" + std::to_string(rd()) + "-" + std::to_string(counter++));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void MakeSampleTree(const fs::path& root) {
  fs::path docs = root / "Docs";
  WriteText(docs / "a.txt", "alpha\n");
  fs::create_directories(docs / "empty");
  std::string long_dir(120, 'd'), long_file(110, 'f');
  WriteText(docs / long_dir / long_dir / (long_file + ".bin"), "deep");
  WriteText(docs / fs::path(u8"relatório ç.txt"), "acentos");
  std::string big(300 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 1000);
  WriteText(docs / "big.dat", big);
}

namespace {

std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), root).generic_string();
    out[rel] = it->is_directory() ? std::string("<dir>") : ReadText(it->path());
  }
  return out;
}

}  // namespace

bool SameTree(const fs::path& a, const fs::path& b) { return Snapshot(a) == Snapshot(b); }

int RunCommand(const std::string& command) {
  int rc = std::system(command.c_str());
  return rc;
}

}  // namespace quillmoor::session::testing
