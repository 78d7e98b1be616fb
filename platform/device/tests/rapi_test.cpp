// rapi.dll's own contract, loaded as setup loads it, against the test's device machine.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/device/rapi.h"
#include "platform/machine/machine.h"
#include "platform/testing/testing.h"

namespace {

using namespace platform::device;
using platform::machine::Machine;

class RapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Touches the device machine once before the library is opened; the returned reference is not
    // kept.
    Machine::Device();
    // RTLD_LOCAL keeps the library's symbols out of the global namespace, so each export is
    // reached only through Fn.
    handle_ = dlopen(RAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    // Runs even when the case already ended its session; the result is ignored, and the first case
    // shows that CeRapiUninit with no open session gives E_FAIL.
    if (auto uninit = Fn<CeRapiUninitFn>("CeRapiUninit")) uninit();
    if (handle_) dlclose(handle_);
  }
  // Looks up an export by name and casts it to the given function type; dlsym gives null for a
  // missing name, and only TearDown checks for that.
  template <typename F>
  F Fn(const char* name) {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  // Starts a session with a correctly sized record and returns it so the caller can wait on
  // heRapiInit; the check is an EXPECT, so a failed start does not stop the case.
  RapiInit Init() {
    RapiInit init{sizeof(RapiInit), 0, S_OK};
    EXPECT_EQ(Fn<CeRapiInitExFn>("CeRapiInitEx")(&init), S_OK);
    return init;
  }
  void* handle_ = nullptr;
};

// Treats the event value as a file descriptor and polls it for input for up to ms milliseconds; a
// timeout or a poll error gives false.
bool Readable(std::uint32_t event, int ms) {
  pollfd p{static_cast<int>(event), POLLIN, 0};
  return poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
}

TEST_F(RapiTest, TheInitEventFiresOnlyForADeviceInItsCradle) {
  // A size field of 8 instead of sizeof(RapiInit) is refused with E_INVALIDARG and opens no
  // session, so the following uninit has nothing to end.
  RapiInit bad{8, 0, S_OK};
  EXPECT_EQ(Fn<CeRapiInitExFn>("CeRapiInitEx")(&bad), E_INVALIDARG);
  EXPECT_EQ(Fn<CeRapiUninitFn>("CeRapiUninit")(), E_FAIL);  // nothing to end

  // With the device out of its cradle the session still starts, but its event stays unsignalled
  // for 50 ms and calls fail with ERROR_DEVICE_NOT_CONNECTED.
  Machine::Device().SetSetting("connected", "0");
  RapiInit pending = Init();
  EXPECT_FALSE(Readable(pending.heRapiInit, 50));
  CeOsVersionInfo version{};
  version.dwOSVersionInfoSize = sizeof version;
  EXPECT_FALSE(Fn<CeGetVersionExFn>("CeGetVersionEx")(&version));
  EXPECT_EQ(Fn<CeGetLastErrorFn>("CeGetLastError")(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(Fn<CeRapiUninitFn>("CeRapiUninit")(), S_OK);

  Machine::Device().SetSetting("connected", "1");
  RapiInit made = Init();
  EXPECT_TRUE(Readable(made.heRapiInit, 1000));
  EXPECT_EQ(made.hrRapiInit, S_OK);
  // version still carries the size set for the disconnected attempt.
  ASSERT_TRUE(Fn<CeGetVersionExFn>("CeGetVersionEx")(&version));
  EXPECT_EQ(version.dwMajorVersion, 5u);
  EXPECT_EQ(version.dwMinorVersion, 1u);
  EXPECT_EQ(version.dwBuildNumber, 1700u);
  version.dwOSVersionInfoSize = 100;  // a record of another size is refused
  EXPECT_FALSE(Fn<CeGetVersionExFn>("CeGetVersionEx")(&version));
  // Unplugged while connected: calls fail from then on.
  Machine::Device().SetSetting("connected", "0");
  // The size is restored so that this failure comes only from the disconnect.
  version.dwOSVersionInfoSize = sizeof version;
  EXPECT_FALSE(Fn<CeGetVersionExFn>("CeGetVersionEx")(&version));
}

TEST_F(RapiTest, RegistryQueriesGiveSizesAndRefuseShortBuffers) {
  Init();
  CeKey key = 0;
  std::uint32_t disposition = 0;
  auto create = Fn<CeRegCreateKeyExFn>("CeRegCreateKeyEx");
  // The first create makes the key; the same path opened later reports REG_OPENED_EXISTING_KEY and
  // gives a second handle of its own.
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\T", 0, nullptr, 0, 0, nullptr, &key, &disposition), 0);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const std::uint8_t data[6] = {'a', 0, 'b', 0, 0, 0};
  ASSERT_EQ(Fn<CeRegSetValueExFn>("CeRegSetValueEx")(key, u"V", 0, 1, data, 6), 0);
  auto query = Fn<CeRegQueryValueExFn>("CeRegQueryValueEx");
  std::uint32_t type = 0, size = 0;
  // A null data pointer asks only for the type and the size.
  ASSERT_EQ(query(key, u"V", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(size, 6u);
  std::uint8_t small[4] = {9, 9, 9, 9};
  // A 4-byte buffer is smaller than the 6 stored bytes: the query gives ERROR_MORE_DATA, sets size
  // to the 6 needed and leaves the buffer as it was.
  size = 4;
  EXPECT_EQ(query(key, u"V", nullptr, &type, small, &size), static_cast<std::int32_t>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(small[0], 9);  // nothing copied
  EXPECT_EQ(query(key, u"None", nullptr, &type, nullptr, &size), 2);
  CeKey again = 0;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\T", 0, nullptr, 0, 0, nullptr, &again, &disposition), 0);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  auto close = Fn<CeRegCloseKeyFn>("CeRegCloseKey");
  EXPECT_EQ(close(key), 0);
  EXPECT_NE(close(key), 0);  // closed already
  EXPECT_EQ(close(HKEY_LOCAL_MACHINE), 0);  // a predefined key is never really closed
  // The second handle still works after the first is closed.
  EXPECT_EQ(query(again, u"V", nullptr, &type, nullptr, &size), 0);
}

TEST_F(RapiTest, FilesSeekWithAHighPartAndSearchesStepThroughAFolder) {
  Init();
  auto create = Fn<CeCreateFileFn>("CeCreateFile");
  CeHandle f = create(u"\\a.bin", 0xC0000000u, 0, nullptr, 2, 0x80, 0);
  ASSERT_NE(f, kInvalidHandle);
  std::uint32_t written = 0;
  ASSERT_TRUE(Fn<CeWriteFileFn>("CeWriteFile")(f, "0123456789", 10, &written, nullptr));
  EXPECT_EQ(written, 10u);
  auto seek = Fn<CeSetFilePointerFn>("CeSetFilePointer");
  // Low part -2 with high part -1 is the 64-bit distance -2; from the end of the 10-byte file that
  // gives 8, and the high part comes back as 0.
  std::int32_t high = -1;  // -2 as a 64-bit distance
  EXPECT_EQ(seek(f, -2, &high, FILE_END), 8u);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(seek(f, -20, nullptr, FILE_BEGIN), 0xFFFFFFFFu);  // before the start
  // Preset to 7 so the check shows that the call writes 0 into it.
  std::uint32_t sizeHigh = 7;
  EXPECT_EQ(Fn<CeGetFileSizeFn>("CeGetFileSize")(f, &sizeHigh), 10u);
  EXPECT_EQ(sizeHigh, 0u);
  EXPECT_TRUE(Fn<CeCloseHandleFn>("CeCloseHandle")(f));
  EXPECT_FALSE(Fn<CeCloseHandleFn>("CeCloseHandle")(f));
  EXPECT_EQ(Fn<CeGetLastErrorFn>("CeGetLastError")(), 6u);  // ERROR_INVALID_HANDLE

  CeFindData data{};
  CeHandle find = Fn<CeFindFirstFileFn>("CeFindFirstFile")(u"\\*", &data);
  ASSERT_NE(find, kInvalidHandle);
  // Starts at 1 for the entry CeFindFirstFile already returned; the loop counts each further entry
  // until CeFindNextFile fails.
  int found = 1;
  while (Fn<CeFindNextFileFn>("CeFindNextFile")(find, &data)) ++found;
  EXPECT_EQ(Fn<CeGetLastErrorFn>("CeGetLastError")(), 18u);  // ERROR_NO_MORE_FILES
  EXPECT_GE(found, 5);  // a.bin and the new device's folders
  EXPECT_TRUE(Fn<CeFindCloseFn>("CeFindClose")(find));
  EXPECT_EQ(Fn<CeFindFirstFileFn>("CeFindFirstFile")(u"\\nothing*", &data), kInvalidHandle);
}

TEST_F(RapiTest, SystemInformationComesFromTheDevicesSettings) {
  // Set before Init; CeGetSystemInfo then reports the value unchanged.
  Machine::Device().SetSetting("processor-type", "10005");
  Init();
  CeSystemInfo info{};
  Fn<CeGetSystemInfoFn>("CeGetSystemInfo")(&info);
  EXPECT_EQ(info.dwProcessorType, 10005u);
  EXPECT_EQ(info.wProcessorArchitecture, 4);  // SHx
  CeStoreInformation store{};
  ASSERT_TRUE(Fn<CeGetStoreInformationFn>("CeGetStoreInformation")(&store));
  EXPECT_GT(store.dwStoreSize, 0u);
  EXPECT_LE(store.dwFreeSize, store.dwStoreSize);
}

}  // namespace
