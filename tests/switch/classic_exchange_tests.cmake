# The interface tests that assert the classic engine's own exchange, left out
  # of their second run with the engine switch set to the extended engine
  # (Switched/...). Every other interface test passes unchanged with the switch
  # on; a new test that differs by design is named here, under its reason.
set(QUILLON_CLASSIC_EXCHANGE_TESTS
  # The classic requests on the wire, asserted byte for byte or counted: HEAD, then the
  # byte-0 probe, HTTP/1.0, a new connection for every request, no retries. The extended
  # engine opens with one GET of 64 KiB on a kept HTTP/1.1 connection, reads ahead and
  # retries.
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/ClosedAfterStatusLine"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/ClosedInsideStatusLine"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/EmptyLengthValue"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/LengthInHex"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/LengthInLetters"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/LengthWithBlanksAndZeros"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/LengthWithTrailingLetters"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/LinesEndedByLineFeedOnly"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/NeitherLengthNorRanges"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/NoLengthButRanges"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/NoStatusLine"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/PartialToHead"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/ProbeRangeAtZero"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/ProbeRangeElsewhere"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/ProbeRangeOfAnotherLength"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/ProbeRangeUnreadable"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/ProbeRangeWithoutHeadLength"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/ProbeRangeWithoutTotal"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/RangesIgnored"
  "Cases/HttpOpenOutcome.AnswersDecideCapabilityLengthAndError/RedirectNotFollowed"
  "GetInfo.BothKindsOfSourceReportTheirUrlAnswerAndCounters"
  "HttpDownload.ADroppedConnectionResumesWhereRangesWorkAndFailsWhereNot"
  "HttpDownload.ALengthThatIsNotADecimalStreamsToTheServersClose"
  "HttpDownload.AResourceOfUnknownLengthIsReadUntilTheServerCloses"
  "HttpDownload.AnEmptyResourceGivesAnEmptyFile"
  "HttpDownload.TheFileHoldsTheResourceForEveryBlockBoundary"
  "HttpOpen.AHeadDribbledOutPastOneTimeoutFailsTheOpen"
  "HttpOpen.AHeadLongerThanTheLimitFailsTheOpenWithItsOwnCode"
  "HttpOpen.AProbeTooLongForItsBufferFailsTheOpen"
  "HttpOpen.ASilentServerTimesOutWithTheDefaultTimeout"
  "HttpOpen.ExtraHeadersGoIntoBothRequestsAndTheHostHeaderIsTheLibrarys"
  "HttpOpen.LengthAndRangesGiveBothCapabilitiesWithExactRequests"
  "HttpOpen.SourcesAreSharedByUrlWithoutRegardToCase"
  "HttpOpen.UrlsThatDoNotParseFailWithoutTouchingTheThreadValue"
  "HttpRead.ABodyThatEndsEarlyFailsWithItsOwnCode"
  "HttpRead.ACallbackThatStopsAtOnceLeavesTheCountAndTheBlock"
  "HttpRead.ACallbackThatStopsInsideABlockMakesTheNextReadAskForItWhole"
  "HttpRead.AFailedHeadClosesItsConnection"
  "HttpRead.ALengthTheServerNeverGaveCannotBeReadInBlocks"
  "HttpRead.ANegativeTimeoutMeansTheDefault"
  "HttpRead.APartialAnswerIsCheckedAgainstTheRangeAskedFor"
  "HttpRead.APartialAnswerToTheWholeResourceMustStartAtZero"
  "HttpRead.AReceiveTimeoutInsideABlockAsksForTheBlockAgain"
  "HttpRead.AStatusOtherThan200Or206FailsTheReadWithItsCode"
  "HttpRead.AStreamCutShortIsAskedForOnceMoreFromTheBlocksStart"
  "HttpRead.AWholeResourceSentForARangeAwayFromTheStartIsRefused"
  "HttpRead.AfterATransportErrorAReadNeedsANewPosition"
  "HttpRead.AnExactBlockAsksForItsRangeAndMovesThePosition"
  "HttpRead.CloseSocketDuringAStreamingReadGetsTheBlockOnANewConnection"
  "HttpRead.CloseSocketFromAnotherThreadCutsABlockedReadShort"
  "HttpRead.PositionsOutsideTheResourceAreRefused"
  "HttpRead.StreamingAsksOnceAndFollowingReadsStayOnTheConnection"
  "HttpRead.TheBlockAtTheEndIsShortenedAndReadsAtTheEndSendNothing"
  "HttpRead.TheCallbackIsPolledWhileTheHeadArrives"
  "HttpRead.TheErrorOfANewRequestIsTheSocketError"
  "HttpRead.WithoutRangesATransportErrorStillLetsTheReadStartAgainAtZero"
  "HttpRead.WithoutRangesReadsGoInOrderFromTheStartOnOneConnection"
  "SharedSource.ACallbackSetFromAnotherThreadStopsTheRunningRead"
  "SharedSource.CallsThatDoNotMoveTheSourceAnswerWhileAnotherThreadsReadIsBlocked"
  "SharedSource.TwoThreadsOpeningANewUrlAtOnceShareOneSource"
  # Servers scripted answer by answer for the classic exchange (the HEAD's answer, the
  # probe's, the read's): the extended engine's first GET meets the answer meant for the
  # HEAD. The extended engine's own rows of these tables run in the first pass.
  "Detail.AReadRefusedLeavesTheStatusLineOnItsSourceUntilTheNextReadSucceeds"
  "FaultMatrixEdge.ABlockNearTheLargestPositionAsksForTheRestWithoutOverflow"
  "GetInfo.ARefusedQueryLeavesTheCauseOfTheFailedReadBefore"
  # The fault matrix runs every row on both engines itself; its classic column, given the
  # extended engine by the switch, would only repeat its extended column against the
  # classic expectations.
  "Rows/FaultMatrix.*_Classic"
  # A server whose stock configuration the classic probe finds without ranges: the
  # extended engine's ranged GET finds them.
  "Kinds/Interop.OpensWithTheLengthAndTheRangeSupportOfTheServer/lighttpdstock"
  "Kinds/Interop.ReadsInOrderWorkInExactBlocksAndStreaming/lighttpdstock"
  # The classic engine never uses a proxy; the extended one takes the environment's.
  "Proxy.QLOpenWithTheClassicEngineNeverUsesAProxy"
)
