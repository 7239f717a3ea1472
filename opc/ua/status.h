/*
 * Defines the numeric StatusCode constants this stack can return and a test that tells failure
 * codes from success codes. Each constant keeps its low 16 bits at zero, and every Bad code also
 * has bit 31 set. IsBad looks only at bit 31, so it works on any StatusCode, including ones not
 * listed here.
 */
#pragma once
// StatusCodes of the OPC UA standard that this stack produces.

#include "opc/ua/types.h"

namespace orvalis::opc::ua::status {

// Zero means success, so a StatusCode left zero-initialized reads as Good and IsBad returns false
// for it.
constexpr StatusCode Good = 0x00000000;
// Only bit 31 is set here, so IsBad(Bad) is true. This is the most general failure code, with
// nothing set in bits 16 to 30.
constexpr StatusCode Bad = 0x80000000;
constexpr StatusCode BadUnexpectedError = 0x80010000;
constexpr StatusCode BadInternalError = 0x80020000;
constexpr StatusCode BadOutOfMemory = 0x80030000;
constexpr StatusCode BadResourceUnavailable = 0x80040000;
constexpr StatusCode BadCommunicationError = 0x80050000;
constexpr StatusCode BadEncodingError = 0x80060000;
constexpr StatusCode BadDecodingError = 0x80070000;
constexpr StatusCode BadEncodingLimitsExceeded = 0x80080000;
// The list is not sorted by value: BadRequestTooLarge (0x80B80000) comes before BadUnknownResponse
// (0x80090000). Nothing should assume ascending order, and a new code can go anywhere once its
// value is checked for clashes.
constexpr StatusCode BadRequestTooLarge = 0x80B80000;
constexpr StatusCode BadResponseTooLarge = 0x80B90000;
constexpr StatusCode BadUnknownResponse = 0x80090000;
constexpr StatusCode BadTimeout = 0x800A0000;
constexpr StatusCode BadServiceUnsupported = 0x800B0000;
constexpr StatusCode BadShutdown = 0x800C0000;
constexpr StatusCode BadServerNotConnected = 0x800D0000;
constexpr StatusCode BadServerHalted = 0x800E0000;
constexpr StatusCode BadNothingToDo = 0x800F0000;
constexpr StatusCode BadTooManyOperations = 0x80100000;
constexpr StatusCode BadDataTypeIdUnknown = 0x80110000;
constexpr StatusCode BadSecurityChecksFailed = 0x80130000;
constexpr StatusCode BadSecureChannelIdInvalid = 0x80220000;
constexpr StatusCode BadSecureChannelTokenUnknown = 0x80870000;
constexpr StatusCode BadSequenceNumberInvalid = 0x80880000;
constexpr StatusCode BadSecurityPolicyRejected = 0x80550000;
constexpr StatusCode BadSecurityModeRejected = 0x80540000;
constexpr StatusCode BadTooManySessions = 0x80560000;
constexpr StatusCode BadIdentityTokenInvalid = 0x80200000;
constexpr StatusCode BadIdentityTokenRejected = 0x80210000;
constexpr StatusCode BadSessionIdInvalid = 0x80250000;
constexpr StatusCode BadSessionClosed = 0x80260000;
constexpr StatusCode BadSessionNotActivated = 0x80270000;
constexpr StatusCode BadSubscriptionIdInvalid = 0x80280000;
constexpr StatusCode BadRequestHeaderInvalid = 0x802A0000;
constexpr StatusCode BadTimestampsToReturnInvalid = 0x802B0000;
constexpr StatusCode BadNoCommunication = 0x80310000;
constexpr StatusCode BadWaitingForInitialData = 0x80320000;
constexpr StatusCode BadNodeIdInvalid = 0x80330000;
constexpr StatusCode BadNodeIdUnknown = 0x80340000;
constexpr StatusCode BadAttributeIdInvalid = 0x80350000;
constexpr StatusCode BadIndexRangeInvalid = 0x80360000;
constexpr StatusCode BadIndexRangeNoData = 0x80370000;
constexpr StatusCode BadDataEncodingInvalid = 0x80380000;
constexpr StatusCode BadDataEncodingUnsupported = 0x80390000;
constexpr StatusCode BadNotReadable = 0x803A0000;
constexpr StatusCode BadNotWritable = 0x803B0000;
constexpr StatusCode BadOutOfRange = 0x803C0000;
constexpr StatusCode BadNotSupported = 0x803D0000;
constexpr StatusCode BadNotFound = 0x803E0000;
constexpr StatusCode BadMonitoringModeInvalid = 0x80410000;
constexpr StatusCode BadMonitoredItemIdInvalid = 0x80420000;
constexpr StatusCode BadMonitoredItemFilterInvalid = 0x80430000;
constexpr StatusCode BadMonitoredItemFilterUnsupported = 0x80440000;
constexpr StatusCode BadFilterNotAllowed = 0x80450000;
constexpr StatusCode BadContinuationPointInvalid = 0x804A0000;
constexpr StatusCode BadNoContinuationPoints = 0x804B0000;
constexpr StatusCode BadReferenceTypeIdInvalid = 0x804C0000;
constexpr StatusCode BadBrowseDirectionInvalid = 0x804D0000;
constexpr StatusCode BadNodeNotInView = 0x804E0000;
constexpr StatusCode BadBrowseNameInvalid = 0x80600000;
constexpr StatusCode BadNoMatch = 0x806F0000;
constexpr StatusCode BadMaxAgeInvalid = 0x80700000;
constexpr StatusCode BadViewIdUnknown = 0x806B0000;
constexpr StatusCode BadRequestCancelledByClient = 0x802C0000;
constexpr StatusCode BadTooManySubscriptions = 0x80770000;
constexpr StatusCode BadTooManyPublishRequests = 0x80780000;
constexpr StatusCode BadNoSubscription = 0x80790000;
constexpr StatusCode BadSequenceNumberUnknown = 0x807A0000;
constexpr StatusCode BadMessageNotAvailable = 0x807B0000;
constexpr StatusCode BadTcpMessageTypeInvalid = 0x807E0000;
constexpr StatusCode BadTcpSecureChannelUnknown = 0x807F0000;
constexpr StatusCode BadTcpMessageTooLarge = 0x80800000;
constexpr StatusCode BadTcpNotEnoughResources = 0x80810000;
constexpr StatusCode BadTcpInternalError = 0x80820000;
constexpr StatusCode BadTcpEndpointUrlInvalid = 0x80830000;
constexpr StatusCode BadTypeMismatch = 0x80740000;
constexpr StatusCode BadDeviceFailure = 0x808B0000;
constexpr StatusCode BadTooManyMonitoredItems = 0x80DB0000;
constexpr StatusCode BadProtocolVersionUnsupported = 0x80BE0000;
constexpr StatusCode BadWriteNotSupported = 0x80730000;
// Bit 31 is clear (0x002D0000), so IsBad returns false even though the code is not Good. A caller
// that tests for equality with Good would treat this success code as something other than success.
constexpr StatusCode GoodSubscriptionTransferred = 0x002D0000;

// Tests bit 31 alone. For example, 0x80340000 & 0x80000000 is nonzero, so it returns true, and
// 0x002D0000 & 0x80000000 is zero, so it returns false. Bits 16 to 30 are ignored, so two
// different Bad codes give the same answer.
constexpr bool IsBad(StatusCode s) {
    return (s & 0x80000000u) != 0;
}

}  // namespace orvalis::opc::ua::status
