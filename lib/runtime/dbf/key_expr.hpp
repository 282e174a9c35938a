// Index keys compiled through the expression language: the key text is
// compiled once into a block; each key is the block's value for the current
// record turned into key bytes (C as is, N in the numeric key form, D as
// DTOS, L as T/F). Keys may call only registered functions marked side-effect
// free (DESCEND, TRANSFORM, the program's own Y_DTOC ...; see the registry):
// register them before the first open. Any other call, an assignment or a
// macro makes the key refused. This is the evaluator NtxIndex uses by default.
// A key of plain field names ("CONT+UM", "VAL") is taken from the record's
// bytes without evaluation: the same key, as the compile checks.
#pragma once

#include "runtime/dbf/ntx.hpp"

namespace rt::dbf {

class ExpressionKeyEvaluator : public KeyEvaluator {
 public:
  // Compiles keyText and evaluates it once on the table's current record (a
  // blank record at the end) to learn the key's type and size. A text that
  // does not compile or evaluate, or gives a value no key can hold, is
  // kInvalidArgument with the error's description.
  Status compile(const std::string& keyText, const Table& table, KeySpec* keySpec) override;
};

}  // namespace rt::dbf
