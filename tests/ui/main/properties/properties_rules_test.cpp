// The Properties dialog's decisions without a window: page sets per object, the width and Reset rules,
// the number boxes' key filter and parsing, and the cluster-size table of every file system.
#include <QtTest>

#include "ui/main/properties/properties_rules.h"

using P = TPropertiesPage;
// Registers the page list type so QTest can carry it in a data column.
Q_DECLARE_METATYPE(std::vector<TPropertiesPage>)

class PropertiesRulesTest : public QObject {
  Q_OBJECT
 private slots:
  // The three flags go to PropertiesPagesFor in the order physical, parents, raid. A volume gets
  // the hard-drive page, then RAID and the physical-disk page when their flags are set, then
  // system. File kinds get only the file page.
  void pageSets_data() {
    QTest::addColumn<int>("object");
    QTest::addColumn<bool>("physical");
    QTest::addColumn<bool>("parents");
    QTest::addColumn<bool>("raid");
    QTest::addColumn<std::vector<TPropertiesPage>>("pages");
    const int drive = static_cast<int>(TPropertiesObject::poDrive);
    QTest::newRow("system") << static_cast<int>(TPropertiesObject::poSystem) << false << false << false
                            << std::vector<P>{P::tsSystem};
    QTest::newRow("disk with RAID") << drive << true << false << true
                                    << std::vector<P>{P::tsPhysicalDrive, P::tsRaid, P::tsSystem};
    QTest::newRow("disk") << drive << true << false << false << std::vector<P>{P::tsPhysicalDrive, P::tsSystem};
    // A physical disk never shows parent disks, whatever the facts say.
    QTest::newRow("disk, parents ignored") << drive << true << true << false
                                           << std::vector<P>{P::tsPhysicalDrive, P::tsSystem};
    QTest::newRow("volume alone, RAID") << drive << false << false << true
                                        << std::vector<P>{P::tsHardDrive, P::tsRaid, P::tsSystem};
    QTest::newRow("volume alone") << drive << false << false << false << std::vector<P>{P::tsHardDrive, P::tsSystem};
    QTest::newRow("volume on disk, RAID")
        << drive << false << true << true << std::vector<P>{P::tsHardDrive, P::tsRaid, P::tsPhysicalDrive, P::tsSystem};
    QTest::newRow("volume on disk") << drive << false << true << false
                                    << std::vector<P>{P::tsHardDrive, P::tsPhysicalDrive, P::tsSystem};
    QTest::newRow("file") << static_cast<int>(TPropertiesObject::poFile) << false << false << false
                          << std::vector<P>{P::tsFile};
    QTest::newRow("file by buffer") << static_cast<int>(TPropertiesObject::poFileByBuffer) << false << false << false
                                    << std::vector<P>{P::tsFile};
    // 77 lies outside the enumeration, and it gives no pages at all.
    QTest::newRow("unknown kind") << 77 << false << false << false << std::vector<P>{};
  }
  void pageSets() {
    QFETCH(int, object);
    QFETCH(bool, physical);
    QFETCH(bool, parents);
    QFETCH(bool, raid);
    QFETCH(std::vector<TPropertiesPage>, pages);
    // The flags are brace-initialised in column order into the facts argument.
    QVERIFY(PropertiesPagesFor(static_cast<TPropertiesObject>(object), {physical, parents, raid}) == pages);
  }

  // Only the ADS page widens the dialog, from a base of 430 to 690. Every other page keeps the
  // base width.
  void widthAndReset() {
    QCOMPARE(PropertiesWidthForPage(P::tsADS, 430), 690);
    for (P p : {P::tsHardDrive, P::tsPhysicalDrive, P::tsFile, P::tsSystem, P::tsRaid, P::tsDetails})
      QCOMPARE(PropertiesWidthForPage(p, 430), 430);
    // Reset is on for the hard-drive, physical and RAID pages whatever the object kind, and never
    // on system, details or ADS.
    for (auto o : {TPropertiesObject::poDrive, TPropertiesObject::poFile, TPropertiesObject::poFileByBuffer}) {
      QVERIFY(PropertiesResetEnabled(P::tsHardDrive, o));
      QVERIFY(PropertiesResetEnabled(P::tsPhysicalDrive, o));
      QVERIFY(PropertiesResetEnabled(P::tsRaid, o));
      QVERIFY(!PropertiesResetEnabled(P::tsSystem, o));
      QVERIFY(!PropertiesResetEnabled(P::tsDetails, o));
      QVERIFY(!PropertiesResetEnabled(P::tsADS, o));
    }
    // The file page allows Reset for poFile but not for poFileByBuffer.
    QVERIFY(PropertiesResetEnabled(P::tsFile, TPropertiesObject::poFile));
    QVERIFY(!PropertiesResetEnabled(P::tsFile, TPropertiesObject::poFileByBuffer));
  }

  // Digits and space pass and count as an edit, while control characters pass without counting.
  void keyFilter() {
    QCOMPARE(PropertiesKeyVerdict(U'7'), TKeyVerdict::kvPassChanged);
    QCOMPARE(PropertiesKeyVerdict(U' '), TKeyVerdict::kvPassChanged);
    QCOMPARE(PropertiesKeyVerdict(8), TKeyVerdict::kvPass);   // Backspace
    QCOMPARE(PropertiesKeyVerdict(22), TKeyVerdict::kvPass);  // Ctrl+V
    // Letters, sign, comma, dot and a non-ASCII digit are all dropped, so only ASCII digits and
    // space get through as typed text.
    for (char32_t c : {U'a', U'Z', U'-', U',', U'.', U'\u0663'}) QCOMPARE(PropertiesKeyVerdict(c), TKeyVerdict::kvDrop);
  }

  // The given separator and any spaces are removed before parsing. Text that is empty, all
  // separators, or holds letters or a dot is rejected, as is anything above the int64 maximum.
  void numbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qlonglong>("value");
    QTest::newRow("grouped") << "16,384" << "," << true << 16384LL;
    QTest::newRow("dots") << "1.953.525.168" << "." << true << 1953525168LL;
    QTest::newRow("narrow no-break space") << QString("2\u202f048") << QString("\u202f") << true << 2048LL;
    QTest::newRow("typed spaces") << " 20 49 " << "," << true << 2049LL;
    QTest::newRow("plain") << "0" << "," << true << 0LL;
    QTest::newRow("largest") << "9,223,372,036,854,775,807" << "," << true << 9223372036854775807LL;
    QTest::newRow("overflow") << "9223372036854775808" << "," << false << 0LL;
    QTest::newRow("empty") << "" << "," << false << 0LL;
    QTest::newRow("separators only") << ",," << "," << false << 0LL;
    QTest::newRow("letters") << "12a" << "," << false << 0LL;
    QTest::newRow("decimal") << "12.5" << "," << false << 0LL;
  }
  void numbers() {
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(bool, ok);
    QFETCH(qlonglong, value);
    // Starts at -1 and is checked only when parsing succeeds.
    int64_t v = -1;
    QCOMPARE(ParsePropertiesNumber(text.toStdString(), separator.toStdString(), v), ok);
    if (ok) QCOMPARE(v, int64_t{value});
  }

  // Two sector sizes are offered, and 17 cluster choices running from 1 up to 65536.
  void choices() {
    QVERIFY(BytesPerSectorChoices() == (std::vector<int64_t>{512, 4096}));
    const std::vector<int64_t> s = SectorsPerClusterChoices();
    QCOMPARE(s.size(), size_t{17});
    QCOMPARE(s.front(), int64_t{1});
    QCOMPARE(s.back(), int64_t{65536});
  }

  // FAT, exFAT and ReFS return their stored sector count as it is. Block-based systems divide
  // block size by sector size: 4096/512 gives 8, 4096/4096 gives 1, and 4096/2048 gives 2.
  void clusterTable() {
    TDriveInfo d;
    d.FATInfo.SectorsPerCluster = 4;
    d.exFATInfo.SectorsPerCluster = 64;
    d.ReFSInfo.SectorsPerCluster = 128;
    d.ExtXInfo.BlockSize = 4096;
    d.APFSInfo.BlockSize = 4096;
    d.ReiserFSInfo.BlockSize = 4096;
    QCOMPARE(ReadSectorsPerCluster(d, TFileSystem::fsFAT16, 512), int64_t{4});
    QCOMPARE(ReadSectorsPerCluster(d, TFileSystem::fsExFAT, 512), int64_t{64});
    QCOMPARE(ReadSectorsPerCluster(d, TFileSystem::fsReFS, 512), int64_t{128});
    // NTFS asks its reader, which answers 8 while the boot sector has not been read.
    QCOMPARE(ReadSectorsPerCluster(d, TFileSystem::fsNTFS, 512), int64_t{8});
    QCOMPARE(ReadSectorsPerCluster(d, TFileSystem::fsExt4, 512), int64_t{8});
    QCOMPARE(ReadSectorsPerCluster(d, TFileSystem::fsExt4, 4096), int64_t{1});
    QCOMPARE(ReadSectorsPerCluster(d, TFileSystem::fsAPFS, 2048), int64_t{2});
    // A sector size of 0 gives 0 sectors per block instead of a division by zero.
    QCOMPARE(ReadSectorsPerCluster(d, TFileSystem::fsExt4, 0), int64_t{0});
    QCOMPARE(ReadSectorsPerCluster(d, TFileSystem::fsReiserFS, 0), int64_t{0});
    // A system with no entry in the table, such as fsBtrfs or fsUnknown, reads 0.
    QCOMPARE(ReadSectorsPerCluster(d, TFileSystem::fsBtrfs, 512), int64_t{0});
    QCOMPARE(ReadSectorsPerCluster(d, TFileSystem::fsUnknown, 512), int64_t{0});

    // For block-based systems the write multiplies back: 8 × 4096 gives 32768.
    WriteSectorsPerCluster(d, TFileSystem::fsXFS, 8, 4096);
    QCOMPARE(d.XFSInfo.BlockSize, uint32_t{32768});
    WriteSectorsPerCluster(d, TFileSystem::fsNTFS, 16, 4096);
    QCOMPARE(d.NTFSInfo.SectorsPerCluster, 16);
    // ReiserFS keeps its block size in 16 bits.
    WriteSectorsPerCluster(d, TFileSystem::fsReiserFS, 128, 512);
    // 128 × 512 is 65536, one past the 16-bit range, so the field holds 0.
    QCOMPARE(d.ReiserFSInfo.BlockSize, uint16_t{0});
    const TDriveInfo before = d;
    // A system with no entry leaves the record untouched, as the compared ext block size shows.
    WriteSectorsPerCluster(d, TFileSystem::fsZFS, 8, 512);
    QCOMPARE(d.ExtXInfo.BlockSize, before.ExtXInfo.BlockSize);
  }

  // Default geometry writes the default system, first sector, sector size and count. Default
  // sectors per cluster of 4 becomes FAT's 4 and, at 512 bytes, block sizes of 2048.
  void defaultsAndBack() {
    TDriveInfo d;
    d.FileSystem = TFileSystem::fsExt4;
    d.FirstSector = 2049;
    d.BytesPerSector = 4096;
    d.SectorsCount = 10;
    d.ExtXInfo.BlockSize = 1024;
    d.DefaultSystem = TFileSystem::fsFAT16;
    d.DefaultFirstSector = 2048;
    d.DefaultBytesPerSector = 512;
    d.DefaultSectorsCount = 16384;
    d.DefaultSectorsPerCluster = 4;
    const TDriveGeometry kept = KeepGeometry(d);
    WriteDefaultGeometry(d);
    QCOMPARE(d.FileSystem, TFileSystem::fsFAT16);
    QCOMPARE(d.FirstSector, int64_t{2048});
    QCOMPARE(d.BytesPerSector, 512);
    QCOMPARE(d.SectorsCount, int64_t{16384});
    QCOMPARE(d.FATInfo.SectorsPerCluster, 4);
    QCOMPARE(d.ExtXInfo.BlockSize, uint32_t{2048});
    QCOMPARE(d.ReiserFSInfo.BlockSize, uint16_t{2048});
    // PutGeometryBack restores every saved field, including FAT's sectors per cluster of 0 from
    // before the defaults were written.
    PutGeometryBack(d, kept);
    QCOMPARE(d.FileSystem, TFileSystem::fsExt4);
    QCOMPARE(d.FirstSector, int64_t{2049});
    QCOMPARE(d.BytesPerSector, 4096);
    QCOMPARE(d.SectorsCount, int64_t{10});
    QCOMPARE(d.ExtXInfo.BlockSize, uint32_t{1024});
    QCOMPARE(d.FATInfo.SectorsPerCluster, 0);
  }

  // ---- Found files ----

  void streamsAskedOnlyForFilesTheReaderKnows_data() {
    QTest::addColumn<bool>("deep");
    QTest::addColumn<qlonglong>("firstCluster");
    QTest::addColumn<qlonglong>("parent");
    QTest::addColumn<qlonglong>("journal");
    QTest::addColumn<bool>("read");
    QTest::newRow("normal file") << false << 40LL << 5LL << 0LL << true;
    QTest::newRow("first cluster -12") << false << -12LL << 5LL << 0LL << true;
    QTest::newRow("system data folder") << false << qlonglong(fcNTFSSystemData) << 5LL << 0LL << false;
    QTest::newRow("in lost and found") << false << 40LL << qlonglong(fcLostAndFound) << 0LL << false;
    QTest::newRow("deep analysis") << true << 40LL << 5LL << 0LL << false;
    QTest::newRow("deep analysis with journal") << true << 40LL << 5LL << 4096LL << true;
    QTest::newRow("negative with journal") << false << -5LL << 5LL << 1LL << true;
  }
  void streamsAskedOnlyForFilesTheReaderKnows() {
    QFETCH(bool, deep);
    QFETCH(qlonglong, firstCluster);
    QFETCH(qlonglong, parent);
    QFETCH(qlonglong, journal);
    QFETCH(bool, read);
    TFile f;
    f.ParentCluster = parent;
    f.FileInfo.aDeepAnalyse = deep;
    f.FileInfo.FirstCluster = firstCluster;
    f.FileInfo.JournalPosition = journal;
    QCOMPARE(FileStreamsReadable(f), read);
  }

  // Stream captions are hex without padding, so 0 gives "0x0". The next group id is one past the
  // largest, or 1 for none. fsHikvisionFS gets an empty accessed-time format.
  void streamCaptionsAndGroupIds() {
    QCOMPARE(StreamTypeCaption(0x80), std::string("0x80"));
    QCOMPARE(StreamTypeCaption(0xFF), std::string("0xFF"));
    QCOMPARE(StreamTypeCaption(0), std::string("0x0"));
    QCOMPARE(NextDetailsGroupId({}), 1);
    QCOMPARE(NextDetailsGroupId({1, 4, 2}), 5);
    QCOMPARE(AccessedTimeFormat(TFileSystem::fsFAT12), std::string("ddddd"));
    QCOMPARE(AccessedTimeFormat(TFileSystem::fsVMFS), std::string("c"));
    QCOMPARE(AccessedTimeFormat(TFileSystem::fsHikvisionFS), std::string());
  }
};

QTEST_MAIN(PropertiesRulesTest)
#include "properties_rules_test.moc"
