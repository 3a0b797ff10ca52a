// The module's exports, its factory and the bundle's moduleinfo.json, as a host reads them.
#include <cstdio>
#include <cstring>
#include <string>

#include "module_fixture.h"
#include "tools/test_host/thread_count.h"

namespace module_tests {
namespace {

// A factory of its own per case: every GetPluginFactory call gives a new one.
class FactoryTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(f = module().factory(), nullptr); }
  void TearDown() override {
    if (f) f->release();
  }
  IPluginFactory* f = nullptr;
};

TEST(ModuleExports, EntryAndExitAreThere) { EXPECT_TRUE(module().has_platform_exports()); }

TEST(ModuleExports, EveryGetPluginFactoryCallGivesANewFactory) {
  IPluginFactory* f1 = module().factory();
  IPluginFactory* f2 = module().factory();
  EXPECT_TRUE(f1 && f2 && f1 != f2);
  if (f1) f1->release();
  if (f2) f2->release();
}

class FactoryQueryTest : public FactoryTest, public testing::WithParamInterface<Query> {};

TEST_P(FactoryQueryTest, AnswersAsAFactory) {
  const Query& q = GetParam();
  void* p = reinterpret_cast<void*>(1);
  const tresult r = f->queryInterface(q.iid->bytes, &p);
  EXPECT_EQ(r, q.want);
  if (r == OK) {
    EXPECT_EQ(static_cast<FUnknown*>(p)->release(), 1u) << "release after the query";
  } else {
    EXPECT_EQ(p, nullptr) << "a refused query clears the pointer";
  }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, FactoryQueryTest,
                         testing::Values(Query{"FUnknown", &FUnknown::iid, OK},
                                         Query{"IPluginFactory", &IPluginFactory::iid, OK},
                                         Query{"IPluginFactory2", &IPluginFactory2::iid, OK},
                                         Query{"IPluginFactory3", &IPluginFactory3::iid, OK},
                                         Query{"IComponent", &IComponent::iid, NO_INTERFACE},
                                         Query{"IPlugView", &IPlugView::iid, NO_INTERFACE}),
                         [](const testing::TestParamInfo<Query>& info) { return std::string(info.param.name); });

TEST_F(FactoryTest, AddRefAndReleaseReturnTheNewCount) {
  EXPECT_EQ(f->addRef(), 2u);
  EXPECT_EQ(f->release(), 1u);
}

TEST_F(FactoryTest, FactoryInfo) {
  PFactoryInfo fi;
  std::memset(&fi, 0xCD, sizeof fi);
  EXPECT_EQ(f->getFactoryInfo(nullptr), INVALID);
  ASSERT_EQ(f->getFactoryInfo(&fi), OK);
  EXPECT_TRUE(field_is(fi.vendor, sizeof fi.vendor, "Vantri"));
  EXPECT_TRUE(field_is(fi.url, sizeof fi.url, json_value(moduleinfo(), "URL"))) << "the url matches moduleinfo.json";
  EXPECT_TRUE(field_is(fi.email, sizeof fi.email, ""));
  EXPECT_EQ(fi.flags, 16) << "kUnicode";
  EXPECT_EQ(f->countClasses(), 1);
}

TEST_F(FactoryTest, ClassInfo) {
  PClassInfo ci;
  std::memset(&ci, 0xCD, sizeof ci);
  for (int32 bad : {1, -1, 2}) EXPECT_EQ(f->getClassInfo(bad, &ci), INVALID) << "index " << bad;
  EXPECT_EQ(f->getClassInfo(0, nullptr), INVALID);
  ASSERT_EQ(f->getClassInfo(0, &ci), OK);
  EXPECT_EQ(std::memcmp(ci.cid, REPORTED_CID, 16), 0) << "the class ID in this platform's byte order";
  EXPECT_EQ(ci.cardinality, 0x7FFFFFFF) << "kManyInstances";
  EXPECT_TRUE(field_is(ci.category, sizeof ci.category, "Audio Module Class"));
  EXPECT_TRUE(field_is(ci.name, sizeof ci.name, "Vantri Zuzi"));
}

// The IPluginFactory3 view of the same factory: the 8-bit and UTF-16 class records.
class Factory3Test : public FactoryTest {
 protected:
  void SetUp() override {
    FactoryTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(f3 = host::query<IPluginFactory3>(f), nullptr) << "the factory answers IPluginFactory3";
  }
  void TearDown() override {
    if (f3) f3->release();
    FactoryTest::TearDown();
  }
  IPluginFactory3* f3 = nullptr;
};

TEST_F(Factory3Test, ClassInfo2) {
  PClassInfo2 c2;
  std::memset(&c2, 0xCD, sizeof c2);
  EXPECT_EQ(f3->getClassInfo2(1, &c2), INVALID);
  ASSERT_EQ(f3->getClassInfo2(0, &c2), OK);
  EXPECT_EQ(std::memcmp(c2.cid, REPORTED_CID, 16), 0);
  EXPECT_EQ(c2.classFlags, 2u) << "kSimpleModeSupported";
  EXPECT_TRUE(field_is(c2.subCategories, sizeof c2.subCategories, "Fx|Network|Stereo"));
  EXPECT_TRUE(field_is(c2.vendor, sizeof c2.vendor, "Vantri"));
  EXPECT_TRUE(field_is(c2.version, sizeof c2.version, "0.1.0"));
  EXPECT_TRUE(field_is(c2.sdkVersion, sizeof c2.sdkVersion, "VST 3.6.14"));
  EXPECT_TRUE(field_is(c2.name, sizeof c2.name, "Vantri Zuzi"));
  EXPECT_TRUE(field_is(c2.category, 32, "Audio Module Class"));
}

TEST_F(Factory3Test, ClassInfoUnicode) {
  PClassInfoW cw;
  std::memset(&cw, 0xCD, sizeof cw);
  EXPECT_EQ(f3->getClassInfoUnicode(1, &cw), INVALID);
  ASSERT_EQ(f3->getClassInfoUnicode(0, &cw), OK);
  EXPECT_EQ(std::memcmp(cw.cid, REPORTED_CID, 16), 0);
  EXPECT_TRUE(field_is(cw.name, 64, "Vantri Zuzi"));
  EXPECT_TRUE(field_is(cw.vendor, 64, "Vantri"));
  EXPECT_TRUE(field_is(cw.version, 64, "0.1.0"));
  EXPECT_TRUE(field_is(cw.sdkVersion, 64, "VST 3.6.14"));
  EXPECT_TRUE(field_is(cw.subCategories, sizeof cw.subCategories, "Fx|Network|Stereo")) << "8-bit even here";
  EXPECT_EQ(cw.classFlags, 2u);
}

TEST_F(Factory3Test, SetHostContext) { EXPECT_EQ(f3->setHostContext(nullptr), OK); }

// createInstance's rules; a refused call leaves no instance and no thread behind.
TEST_F(FactoryTest, CreateInstanceRefusesBadArguments) {
  const int threads_before = steady_thread_count();
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(f->createInstance(nullptr, IComponent::iid.bytes, &obj), INVALID) << "null class ID";
  EXPECT_EQ(f->createInstance(REPORTED_CID, IComponent::iid.bytes, nullptr), INVALID) << "null result pointer";
  EXPECT_EQ(f->createInstance(OTHER_ORDER_CID, IComponent::iid.bytes, &obj), INVALID)
      << "the class ID in the other byte order";
  obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(f->createInstance(REPORTED_CID, IPlugView::iid.bytes, &obj), NO_INTERFACE)
      << "an interface the instance lacks";
  EXPECT_EQ(obj, nullptr) << "a refused createInstance clears the pointer";
  EXPECT_EQ(settle_threads(threads_before), threads_before) << "a refused createInstance leaves no bridge thread";
}

// Two factories are independent, and an instance outlives its factory.
TEST(FactoryLifetime, FactoriesAreIndependentAndInstancesOutliveThem) {
  IPluginFactory* f1 = module().factory();
  IPluginFactory* f2 = module().factory();
  ASSERT_TRUE(f1 && f2);
  EXPECT_EQ(f1->release(), 0u) << "the first factory is released to zero";
  host::InstanceHandle survivor(f2, REPORTED_CID);
  EXPECT_TRUE(survivor.ok()) << "the second factory still creates instances";
  EXPECT_EQ(f2->countClasses(), 1) << "the second factory still answers";
  EXPECT_EQ(f2->release(), 0u) << "the second factory is released to zero";
  EXPECT_EQ(survivor.processor ? survivor.processor->getLatencySamples() : 1u, 0u) << "the instance still answers";
  EXPECT_EQ(survivor.release_all(), 0u) << "the instance's last release reaches zero";
}

TEST(ModuleInfo, TheBundleHasIt) { EXPECT_FALSE(moduleinfo().empty()) << "Contents/Resources/moduleinfo.json"; }

// moduleinfo.json agrees with the factory.
struct InfoRow {
  const char* key;
  std::string want;
};

class ModuleInfoTest : public testing::TestWithParam<InfoRow> {};

TEST_P(ModuleInfoTest, AgreesWithTheFactory) { EXPECT_EQ(json_value(moduleinfo(), GetParam().key), GetParam().want); }

std::string cid_hex() {
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", static_cast<unsigned char>("VantriStereoZuzi"[i]));
    hex += h;
  }
  return hex;
}

INSTANTIATE_TEST_SUITE_P(Keys, ModuleInfoTest,
                         testing::Values(InfoRow{"Name", "Vantri Zuzi"}, InfoRow{"Vendor", "Vantri"},
                                         InfoRow{"Version", "0.1.0"}, InfoRow{"CID", cid_hex()},
                                         InfoRow{"Category", "Audio Module Class"}, InfoRow{"SDKVersion", "VST 3.6.14"},
                                         InfoRow{"Class Flags", "2"}, InfoRow{"Cardinality", "2147483647"},
                                         InfoRow{"Sub Categories", R"(["Fx", "Network", "Stereo"])"},
                                         InfoRow{"Unicode", "true"}, InfoRow{"E-Mail", ""}),
                         [](const testing::TestParamInfo<InfoRow>& info) { return case_name(info.param.key); });

}  // namespace
}  // namespace module_tests
