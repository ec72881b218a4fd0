#pragma once

namespace qn {

// The run's own error numbers, whatever numbering the host uses. They are
// the exit status of a run that ends through a fatal report.
enum ErrorNumber : int {
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  NotSameDevice = 17,
  DiskReadError = 100,
  DiskWriteError = 101,
  InvalidNumericFormat = 106,
  RangeCheckError = 201,
  // The program itself ran out of memory, or met a fault it has no word
  // for; whatever the job had begun is cleaned up first.
  HeapOverflowError = 203,
  UnforeseenFault = 217,
};

} // namespace qn
