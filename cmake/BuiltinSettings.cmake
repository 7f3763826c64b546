# The server settings built into the programs: the rendezvous server they use and
# the Base64 text of its Ed25519 public key when neither the environment nor
# "quillmoor.json" names one and no server has filled in the executable's settings
# block (quillmoor-server brand). Checked here, so a typo fails the configure step
# instead of shipping a program that cannot connect.
set(QM_DEFAULT_SERVER "rendezvous.quillmoor.net:21900" CACHE STRING
    "Built-in rendezvous server, HOST:PORT (the rendezvous port is 21900)")
set(QM_DEFAULT_SERVER_KEY "" CACHE STRING
    "Built-in server public key: the 44-character text printed by quillmoor-server keygen (empty: none)")

if(NOT QM_DEFAULT_SERVER MATCHES "^([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\]):[0-9]+$")
  message(FATAL_ERROR "QM_DEFAULT_SERVER must be HOST:PORT, not \"${QM_DEFAULT_SERVER}\"")
endif()
string(REGEX REPLACE ".*:" "" qm_default_port "${QM_DEFAULT_SERVER}")
if(qm_default_port EQUAL 0 OR qm_default_port GREATER 65535)
  message(FATAL_ERROR "QM_DEFAULT_SERVER has no usable port: \"${QM_DEFAULT_SERVER}\"")
endif()
if(NOT qm_default_port EQUAL 21900)
  message(WARNING "QM_DEFAULT_SERVER uses port ${qm_default_port}; the rendezvous port is 21900")
endif()
# 32 bytes in padded standard Base64: 43 characters, the last carrying 2 bits, then "=".
if(NOT QM_DEFAULT_SERVER_KEY STREQUAL "" AND
   NOT QM_DEFAULT_SERVER_KEY MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
  message(FATAL_ERROR "QM_DEFAULT_SERVER_KEY must be the 44-character public key printed by "
                      "quillmoor-server keygen, not \"${QM_DEFAULT_SERVER_KEY}\"")
endif()
string(LENGTH "${QM_DEFAULT_SERVER_KEY}" qm_default_key_length)
if(NOT qm_default_key_length EQUAL 0 AND NOT qm_default_key_length EQUAL 44)
  message(FATAL_ERROR "QM_DEFAULT_SERVER_KEY must be 44 characters long, not ${qm_default_key_length}")
endif()
