# Read by CTest after the discovered test cases: the long ones of
# orvex_tests start first in a parallel run. The costs are their usual
# lengths in seconds, compared with the window tests' in CMakeLists.txt.
# Every name here must be a discovered case (orvex_tests_TESTS, the list
# gtest_discover_tests leaves): a renamed or removed case stops the run
# here rather than silently starting in its turn.
foreach(entry
    "ImportBackup.CopiesOfKilledProgramsAreRemovedByTheNextExport 60"
    "ImportBackup.ImportKilledMidwayLeavesAllOrNothing 36"
    "ImportBackup.RestoreKilledMidwayLeavesOldOrNew 27"
    "IoFaults.FulfilmentBatch 13"
    "FileFaults.SavedFile 10"
    "FileFaults.BackupCopyWrittenAndReadByTheCore 10"
    "SaveFile.KilledAtAnyMomentLeavesTheEarlierFileOrTheWholeNewOne 13"
    "SaveFile.KilledAtAnyMomentWithPartFilesLeavesNothingAfterTheNextSave 9"
    "OpenDatabase.WhileAnotherWriterHoldsTheLock 12"
    "ImportBackup.ExportThenRestoreBringsBackTheWorkspaceAndEndsEverySession 11"
    "GoogleRoadTest.AGoogleLinkedAccountResetsItsPasswordThroughGoogle 10"
    "ImportBackup.PostingsRacingARestoreNeverLandInTheRestoredWorkspace 10"
    "BackupTest.RestoreRefusalsLeaveTheLiveDatabaseUntouched 10")
  string(REPLACE " " ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 cost)
  list(FIND orvex_tests_TESTS "${name}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "tests/long_tests.cmake names ${name}, which orvex_tests does not have")
  endif()
  set_tests_properties(${name} PROPERTIES COST ${cost})
endforeach()
