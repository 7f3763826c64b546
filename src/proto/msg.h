#pragma once
// Msg: the one flat record of every rendezvous message, and its JSON text.
//
// The kind is in `T`; each kind uses a few of the other fields. The JSON keys come
// in the order of the fields below, and every key except "t" is left out when its
// value is empty (zero number, empty string, empty list).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quillmoor::proto {

struct Msg {
  std::string T;                    // "t": message kind, always written
  int64_t Version = 0;              // "v": protocol version ("hello")
  std::string Pub;                  // "pub": Base64 of the device's Ed25519 public key
  std::string Sig;                  // "sig": Base64 of an Ed25519 signature
  std::string ID;                   // "id": assigned device ID ("welcome")
  std::string Name;                 // "name"
  std::string Target;               // "target": ID asked for ("connect")
  std::string From;                 // "from": requesting device ("incoming")
  std::string Token;                // "token": session token
  std::string Public;               // "public": peer's public UDP address
  std::vector<std::string> Locals;  // "locals": peer's local UDP addresses
  std::string Error;                // "error"
  std::string Hash;                 // "hash"
  std::string App;                  // "app"
  int64_t Size = 0;                 // "size"
  int64_t Seconds = 0;              // "secs": session duration
  std::string Path;                 // "path": session path label
  std::vector<std::string> IDs;     // "ids": IDs asked about ("query")
  std::vector<std::string> Online;  // "online": those online ("status")

  friend bool operator==(const Msg&, const Msg&) = default;
};

// Compact JSON text of `m` (no line feed). Never fails.
std::string EncodeMsg(const Msg& m);

// Decodes one JSON object into a fresh Msg. Unknown keys are ignored, missing keys
// and null values leave fields empty. Malformed text, a non-object, or a value of
// the wrong type (a string where a number belongs, a fraction, a number out of
// range) gives an error wrapping ErrInvalidJSON.
base::Result<Msg> DecodeMsg(std::string_view json_text);

}  // namespace quillmoor::proto
