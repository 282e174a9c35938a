// The configurable data-file engine: data files described entirely by
// definitions (tables tfl, cmps, cmpf) are browsed, viewed, changed, added
// to and deleted from, with their per-record formulas, without code written
// for the file itself. Everything is reached by name.
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"

namespace datafiles {

// SAL_GETNAMEXFIS(filter): the plural and singular names of the data files
// the filter block accepts, from the catalogue; false when they cannot be
// read.
bool dataFileNames(const rt::xpr::Value& filter);

// The code of the data-file field whose formula is being calculated, blank
// outside a calculation (CALC_FLD reads and sets it): the messages of what a
// formula calls name that field first.
std::string& calculatedField();

// Registers SAL_GETNAMEXFIS, GET_XFISOBJ, SAL_PICTURE, VF_SAL, BCB_FLDPOS,
// GATRIB, ISFLD, IMPI, X_STRLINE; the per-record formulas (ART_INIT,
// SAL_CALC1, ART_CALCUL, ART_RECALCUL, ART_EROARE, SAL_FLD_NO_FRM,
// MESAJEROARE, NIVEL_ERR, SAL_CALCN, SAL_CALCA, SAL_CALCA_, CALC_FLD); the record
// windows (SAL_INIT, SAL_READ, SAL_WRITE, SAL_COPY, SAL_VIEW, SAL_EDIT,
// SAL_ADD, SAL_DELETE, VAL_DEL, SAL_REL*, X_LOGVIEW, X_SKIP, X_ACTION,
// X_ADDREC); the record form (SAL_GETS, X_READ, CALCULGET, SAL_GETV); the
// browse (OP_SAL, SAL_ALL, X_USE_X_FIS, SAL_BLDCOLO, EXISTSPULLDWN,
// SAL_BLDPULLDWN, SALS_F10).
void RegisterDataFiles();

}  // namespace datafiles
