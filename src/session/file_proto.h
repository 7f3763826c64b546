#pragma once
// The records of a file stream: the viewer's request, the host's response and the
// entries of a listing, with their JSON forms (empty fields left out, except
// "op", "ok", "n" and "m").

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace quillmoor::session {

inline constexpr const char* kDrivesPath = "::drives";
inline constexpr const char* kClipPrefix = "::clip:";
// The modification time given to drives: the zero time.
inline constexpr const char* kZeroTime = "0001-01-01T00:00:00Z";

struct FileReq {
  std::string Op;    // "list", "get", "put", "mkdir"
  std::string Path;
  std::string Dir;
  std::string Name;
  std::string Kind;  // "tar" or empty
  int64_t Size = 0;
  friend bool operator==(const FileReq&, const FileReq&) = default;
};

struct FileEntry {
  std::string Name;
  bool Dir = false;
  int64_t Size = 0;
  std::string MTime;  // RFC 3339
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct FileResp {
  bool OK = false;
  std::string Error;
  std::string Path;
  std::string Parent;
  std::vector<FileEntry> Entries;
  std::string Kind;  // "file" or "tar"
  std::string Name;
  int64_t Size = 0;
  std::string Saved;
  friend bool operator==(const FileResp&, const FileResp&) = default;
};

nlohmann::ordered_json FileReqToJson(const FileReq& r);
nlohmann::ordered_json FileRespToJson(const FileResp& r);
// Missing keys leave fields empty; a value of the wrong type is ErrBadFileRecord.
base::Result<FileReq> FileReqFromJson(const nlohmann::json& j);
base::Result<FileResp> FileRespFromJson(const nlohmann::json& j);

extern const base::Error ErrBadFileRecord;  // "pedido de arquivo inválido"

// A failed response carrying `text`.
FileResp ErrorResp(std::string text);

}  // namespace quillmoor::session
