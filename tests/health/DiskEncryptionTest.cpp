// The "Disk Encryption" row over fixture trees: fscrypt, eCryptfs, dm-crypt devices, the stacks
// md and LVM build on them, and every device of a btrfs file system.
#include "LinuxFixture.h"
#include "health/Parsers.h"

#include <gtest/gtest.h>

namespace {

using namespace zuz::test;
using zuz::platform::VolumeFacts;

struct EncryptionCase {
    const char* what;
    Tree tree;
    std::optional<VolumeFacts> facts;
    const char* status;
    std::string detail;
};

const std::string rootMount = "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n";

const EncryptionCase encryptionCases[] = {
    {"fscrypt", {}, VolumeFacts{true, 254, 0, 0}, "On", "The home folder is encrypted (fscrypt)."},
    {"eCryptfs",
     {{"/proc/self/mountinfo",
       rootMount + "40 22 0:45 /home/.ecryptfs/someone/.Private /home/someone rw shared:9 - "
                   "ecryptfs /home/.ecryptfs/someone/.Private rw\n"}},
     onDevice(0, 45, 40),
     "On",
     "The home folder is encrypted (eCryptfs)."},
    {"LUKS2 directly", dm("/sys/dev/block/254:1", "luks-home", "CRYPT-LUKS2-0a1b-luks-home"),
     onDevice(254, 1), "On", "The home folder is on an encrypted volume (dm-crypt LUKS2)."},
    {"LVM on LUKS1",
     merged({dm("/sys/dev/block/254:2", "vg-home", "LVM-abcdef"),
             {{"/sys/dev/block/254:2/slaves/dm-1", "x"}},
             dm("/sys/class/block/dm-1", "cryptpv", "CRYPT-LUKS1-1234-cryptpv")}),
     onDevice(254, 2), "On", "The home folder is on an encrypted volume (dm-crypt LUKS1)."},
    {"LVM over one encrypted and one plain volume",
     merged({dm("/sys/dev/block/254:2", "vg-home", "LVM-abcdef"),
             {{"/sys/dev/block/254:2/slaves/dm-1", "x"}, {"/sys/dev/block/254:2/slaves/vda3", "x"}},
             dm("/sys/class/block/dm-1", "cryptpv", "CRYPT-LUKS2-1234-cryptpv"),
             {{"/sys/class/block/vda3/uevent", "DEVNAME=vda3\n"}}}),
     onDevice(254, 2), "Review", "The home folder is on vda3, which is not encrypted."},
    {"verity protects but does not hide",
     dm("/sys/dev/block/254:3", "root-verity", "CRYPT-VERITY-9f8e-root-verity"), onDevice(254, 3),
     "Review", "The home folder is on root-verity, which is not encrypted."},
    {"a plain partition",
     {{"/sys/dev/block/252:2/uevent", "MAJOR=252\nMINOR=2\nDEVNAME=vda2\n"}},
     onDevice(252, 2),
     "Review",
     "The home folder is on vda2, which is not encrypted."},
    {"btrfs on LUKS: the device comes from mountinfo",
     merged({{{"/proc/self/mountinfo",
               "30 1 0:27 /@home /home rw,relatime shared:1 - btrfs /dev/mapper/luks-5e1f "
               "rw,ssd,subvol=/@home\n"}},
             dm("/sys/class/block/dm-0", "luks-5e1f", "CRYPT-LUKS2-5e1f-luks-5e1f"),
             {{"/sys/class/block/vda1/uevent", "DEVNAME=vda1\n"}}}),
     onDevice(0, 27, 30), "On", "The home folder is on an encrypted volume (dm-crypt LUKS2)."},
    {"btrfs on a partition, found without a mount ID",
     {{"/proc/self/mountinfo",
       "30 1 0:27 /@ / rw - btrfs /dev/vdb1 rw\n31 30 0:27 /@home /home rw - btrfs /dev/vdb1 "
       "rw\n32 31 0:99 / /home/other rw - tmpfs tmpfs rw\n"},
      {"/sys/class/block/vdb1/uevent", "DEVNAME=vdb1\n"}},
     onDevice(0, 27),
     "Review",
     "The home folder is on vdb1, which is not encrypted."},
    {"btrfs over a LUKS device and a plain one",
     merged({{{"/proc/self/mountinfo",
               "30 1 0:27 /@home /home rw - btrfs /dev/mapper/luks-5e1f rw,subvol=/@home\n"}},
             dm("/sys/class/block/dm-0", "luks-5e1f", "CRYPT-LUKS2-5e1f-luks-5e1f"),
             {{"/sys/class/block/vdb/uevent", "DEVNAME=vdb\n"},
              {"/sys/fs/btrfs/features/", ""},
              {"/sys/fs/btrfs/0d9c-other/devices/vdc", "->../../../../devices/vdc"},
              {"/sys/fs/btrfs/7a31-home/devices/dm-0", "->../../../../devices/virtual/dm-0"},
              {"/sys/fs/btrfs/7a31-home/devices/vdb", "->../../../../devices/vdb"}}}),
     onDevice(0, 27, 30), "Review", "The home folder is on vdb, which is not encrypted."},
    {"btrfs over two LUKS devices",
     merged({{{"/proc/self/mountinfo",
               "30 1 0:27 /@home /home rw - btrfs /dev/mapper/luks-a rw,subvol=/@home\n"}},
             dm("/sys/class/block/dm-0", "luks-a", "CRYPT-LUKS2-a-luks-a"),
             dm("/sys/class/block/dm-1", "luks-b", "CRYPT-LUKS1-b-luks-b"),
             {{"/sys/fs/btrfs/7a31-home/devices/dm-0", "->../../../../devices/virtual/dm-0"},
              {"/sys/fs/btrfs/7a31-home/devices/dm-1", "->../../../../devices/virtual/dm-1"}}}),
     onDevice(0, 27, 30), "On", "The home folder is on an encrypted volume (dm-crypt LUKS2)."},
    {"mount source with a space",
     {{"/proc/self/mountinfo", "30 1 0:27 / /home rw - btrfs /dev/disk/by-label/my\\040disk rw\n"},
      {"/dev/disk/by-label/my disk", "->../../vdc"},
      {"/sys/class/block/vdc/uevent", "DEVNAME=vdc\n"}},
     onDevice(0, 27, 30),
     "Review",
     "The home folder is on vdc, which is not encrypted."},
    {"nfs",
     {{"/proc/self/mountinfo", rootMount + "50 22 0:52 / /home rw - nfs4 server:/export rw\n"}},
     onDevice(0, 52, 50),
     "Info",
     "Could not tell whether the home folder is encrypted (nfs4 file system)."},
    {"tmpfs",
     {{"/proc/self/mountinfo", "50 22 0:52 / /home rw - tmpfs tmpfs rw\n"}},
     onDevice(0, 52, 50),
     "Info",
     "Could not tell whether the home folder is encrypted (tmpfs file system)."},
    {"a device /sys does not know",
     {{"/proc/self/mountinfo", rootMount}},
     onDevice(254, 0, 22),
     "Info",
     "Could not tell whether the home folder is encrypted (ext4 file system)."},
    {"anonymous device, no mountinfo",
     {},
     onDevice(0, 27),
     "Manual check",
     "Could not read how the home folder is stored."},
    {"home cannot be examined",
     {},
     std::nullopt,
     "Manual check",
     "Could not read how the home folder is stored."},
    {"a device stack that loops",
     merged({dm("/sys/dev/block/254:5", "loop-a", "LVM-a"),
             {{"/sys/dev/block/254:5/slaves/dm-5", "x"}},
             dm("/sys/class/block/dm-5", "loop-a", "LVM-a"),
             {{"/sys/class/block/dm-5/slaves/dm-5", "x"}}}),
     onDevice(254, 5), "Review", "The home folder is on loop-a, which is not encrypted."},
};

TEST(LinuxChecks, DiskEncryption) {
    for (const EncryptionCase& c : encryptionCases) {
        const Fixture fixture(c.tree);
        expectRow(zuz::health::diskEncryptionCheck(fixture.sources("6.1", c.facts)),
                  "Disk Encryption", c.status, c.detail, c.what);
    }
}

TEST(LinuxChecks, DmCryptTypes) {
    const std::pair<const char*, const char*> cases[] = {
        {"CRYPT-LUKS1-0123-name", "LUKS1"},
        {"CRYPT-LUKS2-0123-name", "LUKS2"},
        {"CRYPT-PLAIN-name", "PLAIN"},
        {"CRYPT-BITLK-0123-name", "BITLK"},
        {"CRYPT-TCRYPT-name", "TCRYPT"},
        {"CRYPT-LOOPAES-name", "LOOPAES"},
        {"CRYPT-FVAULT2-0123-name", "FVAULT2"},
        {"CRYPT-LUKS2\n", "LUKS2"},
        {"CRYPT-VERITY-0123-name", nullptr},
        {"CRYPT-INTEGRITY-0123-name", nullptr},
        {"LVM-abc", nullptr},
        {"CRYPT-LUKS22-x", nullptr},
        {"crypt-luks2-x", nullptr},
        {"", nullptr},
    };
    for (const auto& [uuid, type] : cases) {
        const auto found = zuz::health::dmCryptType(uuid);
        EXPECT_EQ(found.has_value(), type != nullptr) << uuid;
        if (found && type) {
            EXPECT_EQ(*found, type) << uuid;
        }
    }
}

TEST(LinuxChecks, MountInfoLines) {
    const auto entries = zuz::health::parseMountInfo(
        "36 35 98:0 /mnt1 /mnt\\0402 rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "37 35 98:1 / /x rw - ext4 /dev/a\\134b rw\n"
        "garbage\n"
        "38 35 x:1 / /y rw - ext4 /dev/b rw\n"
        "39 35 1:2 / /z rw shared:1\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, 36u);
    EXPECT_EQ(entries[0].major, 98u);
    EXPECT_EQ(entries[0].minor, 0u);
    EXPECT_EQ(entries[0].mountPoint, "/mnt 2");
    EXPECT_EQ(entries[0].fileSystem, "ext3");
    EXPECT_EQ(entries[0].source, "/dev/root");
    EXPECT_EQ(entries[1].source, "/dev/a\\b");
}

} // namespace
