# Read by CTest once the tests of a directory are discovered: the tests that
# take longest, with about the seconds each takes under AddressSanitizer, so
# that CTest starts them first (COST) and none of them is left to run alone
# at the end. Without it they start in the order of their numbers, and the
# longest of all came among the last. A name stands for every test that it
# begins, whatever parameter follows it.
set(quipstow_long_tests
  "States/FaultSweepTest.EveryFailingCallEndsWithACodeAndFilesThatMayBeSo/ExtractionWrittenInBlocks" 15
  "States/FaultSweepTest.EveryFailingCallEndsWithACodeAndFilesThatMayBeSo/ImportOfTextReadInBlocks" 12
  "ConsoleHostTest.ABreakPressedAsAWaitBeginsIsActedOnOnce" 10
  "Mounts/EndingSignalTest.AnExtractionEndsAfterAWholeLine/" 8
  "KillTest.AKilledImportLeavesAWholeTagFileWithAPrefixOfTheText" 8
  "BadInputTest.AGigabyteLineWithoutCrInConstantMemory" 5
  "AddressSpaceTest.EveryRunThatStartsEndsByItselfWithNothingHalfMade" 3)

foreach(quipstow_test IN LISTS quipstow_tests_TESTS quipstow_e2e_tests_TESTS
    quipstow_reliability_tests_TESTS)
  set(quipstow_names ${quipstow_long_tests})
  while(quipstow_names)
    list(POP_FRONT quipstow_names quipstow_name quipstow_cost)
    string(FIND "${quipstow_test}" "${quipstow_name}" quipstow_at)
    if(quipstow_at EQUAL 0)
      set_tests_properties("${quipstow_test}" PROPERTIES COST ${quipstow_cost})
      break()
    endif()
  endwhile()
endforeach()
