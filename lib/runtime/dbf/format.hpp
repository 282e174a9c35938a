// On-disk layout of the dBASE III table (.DBF), its memo file (.DBT) and the
// single-key index (.NTX), shared by every reader and writer in this folder.
// EVERYTHING HERE IS STORED ON DISK and read by other xBase programs on the
// same network share: change nothing without changing the published format.
#pragma once

#include <cstdint>

namespace rt::dbf::format {

// ---- DBF header (32 bytes, little-endian) ----
inline constexpr int kHeaderSize = 32;
inline constexpr int kVersionOffset = 0;      // 0x03 plain, 0x83 with a DBT memo
inline constexpr int kDateOffset = 1;         // YY (since 1900), MM, DD of the last update
inline constexpr int kRecordCountOffset = 4;  // uint32
inline constexpr int kHeaderLenOffset = 8;    // uint16: header + descriptors + terminator
inline constexpr int kRecordLenOffset = 10;   // uint16: including the deleted mark
inline constexpr uint8_t kVersionPlain = 0x03;
inline constexpr uint8_t kVersionMemo = 0x83;

// ---- Field descriptors (32 bytes each, after the header, ended by 0x0D) ----
inline constexpr int kFieldDescSize = 32;
inline constexpr int kFieldNameLen = 11;  // NUL padded, at most 10 characters used
inline constexpr int kFieldTypeOffset = 11;
inline constexpr int kFieldLenOffset = 16;
inline constexpr int kFieldDecOffset = 17;  // for C fields: high byte of the length
inline constexpr uint8_t kFieldTerminator = 0x0D;
inline constexpr int kMaxFields = 1023;
inline constexpr int kMaxRecordLen = 65535;

// ---- Records ----
inline constexpr uint8_t kRecordLive = ' ';
inline constexpr uint8_t kRecordDeleted = '*';
inline constexpr uint8_t kEofMarker = 0x1A;  // one byte after the last record

// ---- DBT memo file (dBASE III) ----
inline constexpr int kMemoBlockSize = 512;
inline constexpr int kMemoNextFreeOffset = 0;  // uint32 in block 0: first unused block
inline constexpr uint8_t kMemoTerminator = 0x1A;  // a text ends with 0x1A 0x1A
inline constexpr int kMemoFieldLen = 10;  // block number as right-aligned digits

// ---- Lock positions of the classic xBase scheme for NTX-indexed tables ----
// A record lock is one byte at kLockBase + record number; the file lock covers
// kLockBase .. kLockBase + kFileLockLength - 1, so it conflicts with every
// record lock. The byte kLockBase itself (record 0) guards appends. Open modes
// are emulated with a read (shared) or write (exclusive) lock on a byte beyond
// that range. An NTX index is guarded by a lock on its own byte kLockBase.
inline constexpr int64_t kLockBase = 1000000000LL;
inline constexpr int64_t kFileLockLength = 1000000000LL;
inline constexpr int64_t kOpenModeLockOffset = 0x7FFFFFFFLL;

// ---- NTX index (1024-byte pages) ----
inline constexpr int kNtxPageSize = 1024;
inline constexpr uint16_t kNtxSignature = 6;
inline constexpr uint16_t kNtxSignatureFor = 7;  // a conditional index
inline constexpr int kNtxSignatureOffset = 0;   // uint16
inline constexpr int kNtxVersionOffset = 2;     // uint16: change counter, bumped by writers
inline constexpr int kNtxRootOffset = 4;        // uint32: byte offset of the root page
inline constexpr int kNtxFreeOffset = 8;        // uint32: first free page (0 = none)
inline constexpr int kNtxItemSizeOffset = 12;   // uint16: key size + 8
inline constexpr int kNtxKeySizeOffset = 14;    // uint16
inline constexpr int kNtxKeyDecOffset = 16;     // uint16
inline constexpr int kNtxMaxItemsOffset = 18;   // uint16
inline constexpr int kNtxHalfPageOffset = 20;   // uint16
inline constexpr int kNtxKeyExprOffset = 22;    // 256 bytes, NUL terminated
inline constexpr int kNtxKeyExprLen = 256;
inline constexpr int kNtxUniqueOffset = 278;    // 1 byte
inline constexpr int kNtxDescendOffset = 280;   // 1 byte
inline constexpr int kNtxForExprOffset = 282;   // 256 bytes, NUL terminated: the condition
inline constexpr int kNtxMaxKeySize = 256;
// 1 byte in the header's unused tail, 0 in every file other programs write:
// set while a writer of this engine has a record ahead of its keys in this
// index (see NtxIndex::markPending). Left set, a write was interrupted.
inline constexpr int kNtxPendingOffset = 1020;
// The change log, also in the unused tail (zero in files other programs
// write): the pages that the last changes of this engine's writers wrote, so
// that a station whose cached pages are a few changes old drops just those
// pages instead of all of them. uint16 stamp (the change counter the log is
// complete up to: it counts only while it equals the header's counter),
// uint16 from (the log holds every page written by the changes after `from`
// up to `stamp`), uint16 entry count, uint16 check sum of the log (0 from
// writers that kept none: a look without the lock may meet a write half
// done), uint32 end of the file,
// uint32 root and uint32 free list as that last change left them, then the
// entries: uint16 counter of the change, uint32 page offset (a page
// written again keeps only its entry of the last change that wrote it).
inline constexpr int kNtxLogOffset = 800;
inline constexpr int kNtxLogEntriesOffset = kNtxLogOffset + 20;
inline constexpr int kNtxLogEntrySize = 6;
inline constexpr int kNtxLogCapacity = (kNtxPendingOffset - kNtxLogEntriesOffset) / kNtxLogEntrySize;
// A page: uint16 item count, then (max items + 1) uint16 byte offsets of the
// items inside the page; an item is uint32 left page offset, uint32 record
// number and the key bytes. The item after the last key only carries the
// right-most child pointer.
inline constexpr int kNtxItemHeader = 8;
// A free page (in the list from the header's kNtxFreeOffset) stays a page:
// item count 0, a valid offsets table, and the offset of the next free page
// (0 at the end of the list) in the child pointer of its first item, i.e. the
// uint32 at page + offsets[0]. Writers that follow the format read the link
// there, so a freed page must keep its offsets table.
inline constexpr int kNtxOffsetsOffset = 2;  // uint16 offsets[max items + 1]
// Until now this engine wrote the link in the first 4 bytes of a page that is
// otherwise all zeros; such a page is still recognised as free when met.
inline constexpr int kNtxOldFreeLinkOffset = 0;

// Little-endian integers as every header and page of these formats stores them.
inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace rt::dbf::format
