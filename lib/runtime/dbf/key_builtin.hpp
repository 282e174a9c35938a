// A key evaluator for the index keys stored texts use, without the expression
// language: field names joined by '+', DTOS(d), STR(n[, len[, dec]]),
// UPPER(c), DESCEND(c). A lone numeric or date field gives a numeric or date
// key. The expression compiler replaces it in the programs; tools and tests
// use it directly.
#pragma once

#include "runtime/dbf/ntx.hpp"

namespace rt::dbf {

class BuiltinKeyEvaluator : public KeyEvaluator {
 public:
  Status compile(const std::string& keyText, const Table& table, KeySpec* keySpec) override;
};

}  // namespace rt::dbf
