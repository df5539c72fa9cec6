<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>CHistoryDialog</name>
    <message>
        <source>History of the runs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>H&amp;ost:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>any</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Drive:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>D: or /srv</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>any test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Estimation Test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Real Test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Since:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>YYYY-MM-DD</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Until:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S&amp;how</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recorded runs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time (UTC)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mount point</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MB/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keeps streaming</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data&amp;base:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Record the window&apos;s runs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Compare the two</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Re&amp;port...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is no date: give 2027-01-04 or 2027-01-04T10:30:00Z (UTC)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 runs in %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Two runs compared</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>report written to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 run in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The two runs compared</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CMainFrame</name>
    <message>
        <source>&amp;History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The recorded runs, compared, and the report (Ctrl+H)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CPropSheet</name>
    <message>
        <source>&lt; &amp;Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Next &gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Finish</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CQuorvelView</name>
    <message>
        <source>Text Files (*.txt)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Files (*.*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The event log could not be saved to %1.
%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The printer could not be started.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The printed document is incomplete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The event log could not be printed to %1.
%2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CTapeChartView</name>
    <message>
        <source>Tape verdict chart</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CperfPage2</name>
    <message>
        <source>No drives can be selected!
 It&apos;s because this application run only under NT4/2000 and need the administrator privileges.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
The Image test and the Quick analysis ask for authorization through udisks before they read this drive&apos;s device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
The Image test and the Quick analysis cannot read this drive&apos;s device: run Ostrevane as root, get read access to the device (the disk group or a read-only ACL), or start udisks. The Full analysis reads its files.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You must select a hard drive first.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CperfPage3</name>
    <message>
        <source>You must select a method first.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CperfPage4</name>
    <message>
        <source>Analysing the file sizes: %1 folders and %2 files so far</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CperfPage42</name>
    <message>
        <source>&amp;Amount to read:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 MB (the standard test)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CperfPage43</name>
    <message>
        <source>Folders found: %L1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Streams:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Readers at once: the ticked folders are dealt to them, largest first</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CperfPage5</name>
    <message>
        <source>Compression of the data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The test did not finish: there is no result.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back returns to the test, to run it again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Dialog</name>
    <message>
        <source>Event log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The reports of the tests run so far, read-only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drives</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Each drive with its capacity, free space, mount point and device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folders to read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tick the folders whose files the Full analysis reads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Progress of the test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Result of the test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disks feeding a tape drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ostrevane</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup simulations: file by file, the most common, and sequential</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can now check the average transfer rate of your system against the typical transfer rate of your tape technology to know if your system can use the maximum of your tape drive performance.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Typical transfer rate from disk to tape</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Travan TR-3 0.5 MB/s, DDS-3 1.1 MB/s, DLT 4000 1.5 MB/s, DDS-4 2.4 MB/s, AIT-1 3 MB/s, DLT 7000 5 MB/s, AIT-2 6 MB/s, SDLT 220 11 MB/s, LTO-1 15 MB/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  You can now check the average transfer rate of your system against the typical transfer rate of your tape technology to know if your system can use the maximum of your tape drive performance.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Clear Event Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Display mapped network drives (only the Real method is supported)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Print Event Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quick analysis*  (few minutes)
 Simulates typical file by file backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;ReScan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Reading Sequential data
Simulates typical backup of continuous files such as Databases or if Image Backup were deployed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Start the Test Wizard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(Ostrevane)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>* Warning: This assessment &apos;Estimation&apos; can vary significantly from the &apos;Full Analysis&apos; because of file fragmentation. Ensure drives are defragmented prior to run.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abort</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abort &amp;Test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Amount of data (Mb):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Block Size (KB):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bucket Size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click Next to start the Sequential Test:
   (Simulates the backup such as Databases or Image backup techniques)

 This test will perform 512 MBytes. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F&amp;ull analysis (Time dependent of File System size)
Simulates typical file by file backup on real data </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File processing:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note:
* For the most accurate results run this diagnostic with the same state as during the normal backup process.
* Disk subsystem performance is affected by fragmentation of the file system. Logical drives should be defragmented for best performance.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Purpose: This tool estimates the typical data rates from the disc subsystem in order to confirm the most appropriate backup device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rate:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Results</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select one of the Backup application Simulation:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select the Hard drive you want to test:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size (MB):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Sequen. test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start files analysis</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start random test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step 1 of 5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step 2 of 5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step 3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step 3 of 5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step 4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step 4 of 5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step 5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step 5 of 5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The &apos;Estimation&apos; Method:
   The tool will analyse the file size distribution and perform a limited series of
   random seeks to produce an average transfer rate for the specific drive.

            To start click NEXT.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The &apos;Full Analysis&apos;: 

   Select the drive or by folders and click NEXT to start.
 (the amount of data need to be significant to get a reliable result).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>and Number:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Compression:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>Problem during the sequential test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Problem during the full method test </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Problem during the test or not enough data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have not selected any folders to test.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click the check box next to the folders you want to test.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test aborted by the user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The drive does not answer: the test was given up.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
