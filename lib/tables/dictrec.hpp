// The term dictionary (table dict): short coded terms grouped in rubrics,
// shared by the applications of one database. Each term records in TIP the
// codes of the applications it belongs to; this program edits only the
// terms of its own code (Y_APPLCODE), and terms marked REZ are the
// programmer's: they may be viewed and copied, never changed or deleted.
// The key of a term is its rubric (12) followed by the first LUNG
// characters of TERM; every term of a rubric carries the rubric's LUNG,
// UPPER and TIP. Changes are written inside the operation log's records.
#pragma once

#include <string>

#include "tables/tablemod.hpp"

namespace tables {

// The dictionary as both programs describe it: key, texts, the record form,
// the screen and the pick lists by rubric.
TableDef dictionaryTableDef();

void dictionaryHooks(TableHooks* h);
bool dictionaryScreen(const std::string& mode, ScreenSpec* screen);
// The pick list of one rubric's terms: its columns and the text Enter types.
Value dictionaryPickColumns(const std::string& rubric);
std::string dictionaryPickTyped();
// The pick list's keys: Alt V/M/A/C/S and F10 run X_F10OP's operations.
void dictionaryPickKeys(const Value& w);
// After a choice in HELP_DICT: types the caller's answer (true); outside it
// the engine types the key (false).
bool dictionaryPickChosen();

// VF_DICT: the term whose rubric + first LUNG characters of TERM begin with
// key (a bare 12-character rubric finds the rubric's first term). Opens dict
// itself; an already open dict stays on the record reached. *den / *nbUpd
// get the term's name and counter, or blanks and 0 when not found.
bool dictLookup(const std::string& key, Value* den, Value* nbUpd);

// OP_DICT(op, help, sub): the letters H (the terms' pick list, help its
// {top, left, bottom, enter, rubric}), V, A, E, D work on this application's
// live terms only; any other op is the table's own operation.
bool dictionaryOp(const Value& op, const Value& help = {}, const Value& sub = {});
// HLP_DICTR: the pick list of the rubrics, one line each.
void helpRubrics(const Value& top, const Value& left, const Value& bottom, const Value& enter,
                 const Value& filter = {});

// Registers OP_DICT, VF_DICT, HELP_DICT, HLP_DICTR, DICT_NDEN, DICT_LDEN,
// after the engine's names of the table (its own versions win).
void RegisterDictionary();

}  // namespace tables
