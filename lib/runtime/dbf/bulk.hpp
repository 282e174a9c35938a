// Operations over whole tables: structure rows and structure tables
// (FIELD_NAME, FIELD_TYPE, FIELD_LEN, FIELD_DEC), copying records to a new
// table, appending from another table by field name, totals by key, and the
// fixed-width text form (SDF). Sources are read in their current order with
// their filter and SET DELETED unless said otherwise; the destinations are
// created (or opened) by these functions and closed before they return.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/dbf/table.hpp"

namespace rt::dbf {

struct CopyOptions {
  std::vector<std::string> fields;  // empty = every field
  Condition forCond;                // records that qualify
  Condition whileCond;              // stop at the first record failing it
  bool rest = false;                // start at the current record, not the top
};

// Creates path from the rows of a structure table (every visible record, in
// its order); kInvalidArgument when a row is bad.
Status CreateFromStructureTable(const std::string& path, Table& structureTable);
// Creates an empty table with src's structure (or the named fields only).
Status CopyStructure(const Table& src, const std::string& path, const std::vector<std::string>& fields = {});
// Creates a structure table describing src: one record per field.
Status CopyStructureExtended(const Table& src, const std::string& path);

// Creates path with src's structure (or options.fields) and copies the
// qualifying records, memo texts and deleted marks included.
Status CopyTo(Table& src, const std::string& path, const CopyOptions& options = {});
// Appends every record of the table srcPath (natural order, deleted marks
// kept) to dst, moving fields by name and converting between types where
// needed. A value that does not fit a numeric field stops with an error.
Status AppendFrom(Table& dst, const std::string& srcPath, const CopyOptions& options = {});
// Creates path with src's structure (memo fields left out) and writes one
// record per run of equal keys (src's current order): the first record of the
// run with the named numeric fields summed over it.
Status TotalOn(Table& src, const std::string& path, const std::function<std::string()>& key,
               const std::vector<std::string>& sumFields, const CopyOptions& options = {});
// Fixed-width text: each record's fields (memo fields left out) as stored,
// lines ended by CR LF, the file by 0x1A.
Status CopyToSdf(Table& src, const std::string& path, const CopyOptions& options = {});
// Appends one record per line of an SDF file, cutting fields by width.
Status AppendFromSdf(Table& dst, const std::string& path);

}  // namespace rt::dbf
