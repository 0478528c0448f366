#pragma once
#include <cstdint>

namespace qor {

// The library's error codes, named after their rows of the message table
// (comm/errors/message_table.cpp), which holds the texts. Routines return 0 or a
// positive value for success and one of these (or a negated errno) for failure.
// Only the groups the library, the engines and the programs produce are named.
enum TErrorCode : std::int32_t {
  // Operating-system style codes: opening a port or a file, and device I/O.
  ecFileNotFound = -2,
  ecPathNotFound = -3,
  ecTooManyOpenFiles = -4,
  ecAccessDenied = -5,
  ecInvalidHandle = -6,
  ecInsufficientMemory = -8,
  ecDiskFull = -101,
  ecNotOpen = -103,  // "File/device not open"
  ecDeviceWriteError = -160,
  ecDeviceReadError = -161,
  ecGeneralFailure = -162,

  // General.
  ecBadArgument = -1002,
  ecComPortNotAssigned = -1005,
  ecWindowClass = -1006,  // "Internal error creating window class"

  // Opening a com port.
  ecBadId = -2001,  // the port does not exist
  ecBaudRate = -2002,
  ecByteSize = -2003,
  ecPortInUse = -2005,  // "Specified comport in use"
  ecPortNotOpen = -2007,
  ecAlreadyOpen = -2008,  // "device already open": held by another program
  ecNoPortNumber = -2011,
  ecNotOpenedByTapi = -2012,

  // The dispatcher and the device layer.
  ecNoDeviceLayer = -3001,
  ecNotSupportedByDriver = -3002,
  ecCantPutBlock = -3004,  // "Failed to put entire block"
  ecOutputTooSmall = -3006,  // "Output buffer too small for block"
  ecBufferEmpty = -3007,

  // Triggers.
  ecNoMoreTriggers = -5001,
  ecTriggerTooLong = -5002,
  ecBadTriggerHandle = -5003,

  // Protocols.
  ecNoSearchMask = -6002,
  ecNoMatchingFiles = -6003,
  ecDirNotFound = -6004,  // "Directory in search mask doesn't exist"
  ecCancelRequested = -6005,
  ecFatalTimeout = -6006,
  // Kermit also reports its retries running out with this code.
  ecUnrecoverableEvent = -6007,
  ecTooManyErrors = -6008,
  ecSequenceError = -6009,  // "Block sequence error in Xmodem"
  ecNoFileName = -6010,
  ecFileRejected = -6011,
  ecCantWriteFile = -6012,
  ecWindowTableFull = -6013,  // "Kermit window table is full, fatal error"
  ecCarrierLost = -6014,  // "Aborting due to carrier loss"
  // A fault inside an engine's handler ends the transfer as a lost line does.
  ecHandlerFault = ecCarrierLost,
  ecNotSupported = -6015,  // "Function not supported by protocol"
  ecProtocolAborted = -6016,

  // The I/O threads could not get a buffer ("No memory").
  ecNoMemory = -13868,
};

}  // namespace qor
