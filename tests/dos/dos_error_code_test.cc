#include "platform/dos/dos_error_code.h"

#include <gtest/gtest.h>

namespace quipstow::dos {
namespace {

TEST(IoCodeFromDosErrorTest, MapsExtendedErrorsOntoTheProgramsCodes) {
  struct Case {
    std::uint16_t error;
    std::uint8_t deviceError;
    IoCode code;
  };
  const Case cases[] = {
      {2, 0, io_code::kFileNotFound},
      {3, 0, io_code::kPathNotFound},
      {4, 0, io_code::kTooManyOpenFiles},
      {5, 0, io_code::kAccessDenied},
      {80, 0, io_code::kFileExists},
      {32, 0, 32},                    // a sharing violation, as DOS numbers it
      {39, 0, io_code::kShortWrite},  // the disk is full
      {19, 7, io_code::kWriteProtected},
      {21, 0, io_code::kDriveNotReady},
      {23, 0, 154},  // a data (CRC) error
      {29, 0, io_code::kWriteFault},
      {30, 0, io_code::kReadFault},
      {31, 0, io_code::kGeneralFailure},
      {34, 0, 165},  // an invalid disk change, device error 15
      {0, 0, io_code::kGeneralFailure},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ioCodeFromDosError(c.error, c.deviceError), c.code) << c.error;
  }
}

// A call whose critical error the handler failed reports error 83; the
// code then comes from the device-error number that the handler was given.
TEST(IoCodeFromDosErrorTest, AFailedCriticalErrorGivesItsDeviceFailure) {
  EXPECT_EQ(ioCodeFromDosError(83, 0), io_code::kWriteProtected);
  EXPECT_EQ(ioCodeFromDosError(83, 2), io_code::kDriveNotReady);
  EXPECT_EQ(ioCodeFromDosError(83, 12), io_code::kGeneralFailure);
}

// What makes the probe of a name let it pass, so that the open after it
// ends the run with the device's code rather than "not found".
TEST(IsDeviceFailureTest, TellsTheCodesOfDeviceFailuresOnly) {
  const IoCode failures[] = {150, 152, 162, 165};
  const IoCode others[] = {0, 2, 3, 5, 80, 101, 149, 166, 547};
  for (IoCode code : failures) {
    EXPECT_TRUE(isDeviceFailure(code)) << code;
  }
  for (IoCode code : others) {
    EXPECT_FALSE(isDeviceFailure(code)) << code;
  }
  EXPECT_TRUE(isDeviceFailure(ioCodeFromDosError(83, 2)));
  EXPECT_TRUE(isDeviceFailure(ioCodeFromDosError(34, 0)));
}

}  // namespace
}  // namespace quipstow::dos
