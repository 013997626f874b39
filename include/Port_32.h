/// \file
/// Port_32: the TKorlix component. Direct PC hardware access from an
/// application: I/O ports, the parallel port pin by pin, an IDE disk's
/// identity and keyboard scan codes, through the KORLIXHW driver or, for port
/// accesses, with the processor's own port instructions.
///
/// Typical use:
///
/// \code
/// auto* korlix = new Port_32::TKorlix(nullptr);
/// if (korlix->OpenDriver()) {
///   ...                                // hardware operations
///   korlix->CloseDriver();
/// }
/// delete korlix;                       // also closes an open link
/// \endcode
///
/// The component raises no exception of its own. OpenDriver reports success;
/// every other operation does nothing, or returns a fixed value, while the
/// link is closed.
///
/// Edition: the component comes in two editions, chosen when it is built.
/// Edition A (KORLIX_EDITION_A=1) has PutScanCode and the two-argument
/// GetHDDInfo, and its close leaves the driver service installed and running.
/// Edition B (the default) has the three-argument GetHDDInfo and no
/// PutScanCode, and its close undoes what its open did to the service.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <korlix/export.h>
#include <korlix/win32/types.h>
#include <korlix/vcl/classes.h>
#include <korlix/vcl/method.h>
#include <korlix/vcl/short_string.h>
#include <korlix/vcl/typinfo.h>

#if !defined(KORLIX_EDITION_A)
/// The edition this header declares: 1 for edition A, 0 (the default) for
/// edition B. The edition A libraries give it to the programs built with
/// them; a program that includes the header without them sets it itself.
#define KORLIX_EDITION_A 0
#endif

/// The TKorlix component's unit: the component, the types and constants of
/// its interface, and the unit's functions.
namespace Port_32 {

using korlix::vcl::TComponent;
using korlix::vcl::TObject;
using korlix::win32::HANDLE;
using korlix::win32::SC_HANDLE;

/// \name The interface's scalar types
/// By the names the component's interface uses: Byte, Word and LongWord are
/// unsigned 8, 16 and 32 bits, Integer is signed 32 bits, Boolean one byte.
/// @{
using Byte = std::uint8_t;
using Word = std::uint16_t;
using LongWord = std::uint32_t;
using Integer = std::int32_t;
using Boolean = bool;
/// @}

/// A text of fixed capacity as the class library keeps it: one length byte,
/// then up to Capacity characters (any byte, NUL included).
template <std::size_t Capacity>
using ShortString = korlix::vcl::ShortString<Capacity>;

static_assert(sizeof(Boolean) == 1, "Boolean is one byte");

/// Whether this is edition A (KORLIX_EDITION_A), for `if constexpr`.
inline constexpr bool kEditionA = KORLIX_EDITION_A != 0;

/// The BIOS table of parallel-port base addresses (physical 0x408): LPT1 to
/// LPT3, indexed 1 to 3 as the BIOS numbers them; 0 means no port.
struct TLPTAddresses {
  Word Entries[3];

  Word operator[](int index) const noexcept { return Entries[index - 1]; }
  Word& operator[](int index) noexcept { return Entries[index - 1]; }
};
static_assert(sizeof(TLPTAddresses) == 6, "three 16-bit entries, as the BIOS keeps them");
using PLPTAddresses = TLPTAddresses*;

/// A handler bound to an object: (Sender, HwCounter, LPT_DataReg,
/// LPT_StatusReg, Keyb_ScanCode). Declared for applications; the component
/// itself never calls one.
using TInterruptHandler =
    korlix::vcl::TMethod<void(TObject* Sender, Integer HwCounter, Byte LPT_DataReg, Byte LPT_StatusReg,
                              Byte Keyb_ScanCode)>;

/// A pin table of the 25-pin connector: one byte for each of the signal pins
/// 1 to 17, indexed by pin number (PinsPort[1] is pin 1). Pins 18 to 25 are
/// ground and have no entry.
struct TPinTable {
  Byte Entries[17];

  Byte operator[](int pin) const noexcept { return Entries[pin - 1]; }
  Byte& operator[](int pin) noexcept { return Entries[pin - 1]; }
};
static_assert(sizeof(TPinTable) == 17, "17 bytes, pin 1 first");

/// \name Pin tables
/// @{

/// The register each pin belongs to (0 data, 1 status, 2 control), whether the
/// port inverts it (1) or not (0), and its bit in the register. Ordinary data:
/// GetPin and SetPin look them up on every call, so a change an application
/// makes applies from the next call.
extern KORLIX_API TPinTable PinsPort;
extern KORLIX_API TPinTable Negative;
extern KORLIX_API TPinTable MaskPins;
/// @}

/// One element of a port command list for PortControl: 4 bytes, executed by the
/// driver in one request, element after element, each written back in place
/// with what happened.
///
/// - Command: in: one of the pc... codes below; out: the same code with the
///   status flags pcDone, pcTimeout, pcSkipped or pcInvalid added
/// - Value: pcWrite: the byte to write; pcSetBits, pcClearBits: the bits
///   (out: the byte written); pcRead (out): the byte read;
///   pcWaitSet, pcWaitClear: the mask (out: the last byte read)
/// - Port: the I/O port; pcDelay: the microseconds to wait
///
/// A wait polls its port for up to 10 ms. When it gives up (pcDone |
/// pcTimeout), or an element has an unknown code (pcInvalid), the rest of the
/// list is not carried out and comes back marked pcSkipped, so that a
/// handshake does not go on blindly. Status flags left in Command from an
/// earlier run are ignored, so a list can be sent again as it came back.
///
/// One list spends at most 100 ms in its waits and delays together: the
/// driver holds the processor meanwhile. A delay that does not fit in what is
/// left, or a wait when nothing is left, is not carried out and comes back
/// with pcTimeout alone (without pcDone), the rest skipped; a wait the limit
/// cut short comes back so too, with its mask in Value. Send the list again
/// from that element to go on.
struct TPortCommand {
  Byte Command;
  Byte Value;
  Word Port;
};
static_assert(sizeof(TPortCommand) == 4, "one command is 4 bytes");

/// \name Port command codes
/// What an element of a port command list does: TPortCommand::Command, its
/// low four bits (pcCodeMask).
/// @{
inline constexpr Byte pcNop = 0;           ///< nothing
inline constexpr Byte pcRead = 1;          ///< reads the port's byte into Value
inline constexpr Byte pcWrite = 2;         ///< writes Value to the port
inline constexpr Byte pcSetBits = 3;       ///< reads the port and writes it back with the bits of Value set
inline constexpr Byte pcClearBits = 4;     ///< reads the port and writes it back with the bits of Value clear
inline constexpr Byte pcWaitSet = 5;       ///< polls the port until a bit of the mask in Value is set
inline constexpr Byte pcWaitClear = 6;     ///< polls the port until every bit of the mask in Value is clear
inline constexpr Byte pcDelay = 7;         ///< waits Port microseconds
inline constexpr Byte pcCodeMask = 0x0F;   ///< the code's bits in Command
/// @}

/// \name Port command status flags
/// What the driver adds to TPortCommand::Command of an element it handled.
/// @{
inline constexpr Byte pcDone = 0x80;     ///< carried out; with pcTimeout, a wait that gave up after its 10 ms
inline constexpr Byte pcTimeout = 0x40;  ///< alone: not carried out, the list's 100 ms were spent
inline constexpr Byte pcSkipped = 0x20;  ///< not carried out: an element before it stopped the list
inline constexpr Byte pcInvalid = 0x10;  ///< an unknown code: not carried out, and the list stops there
/// @}

/// The identification of an IDE (ATA) disk as GetHDDInfo decodes it from the
/// drive's IDENTIFY DEVICE block. Packed: every field follows the one before
/// it without a gap, 88 bytes in all. The texts are taken as the drive stores
/// them, nothing trimmed (blank padding and NULs stay): Model always has 40
/// characters, SerialNumber 20, Revision 8.
#pragma pack(push, 1)
struct THDDInfo {
  ShortString<40> Model;         ///< identify words 27-46
  ShortString<20> SerialNumber;  ///< words 10-19
  ShortString<8> Revision;       ///< words 23-26, the firmware revision
  Boolean NoDoubleWordIO;        ///< word 48 is 0
  Word BufferType;               ///< word 20
  LongWord BufferSize;           ///< word 21 x 512: bytes
  Word ECCBytes;                 ///< word 22
  Word MaxMultipleSectors;       ///< word 47, all 16 bits
  Word Cylinders;                ///< word 1
  Word Heads;                    ///< word 3
  Word SectorsPerTrack;          ///< word 6
};
#pragma pack(pop)
static_assert(sizeof(THDDInfo) == 88);
static_assert(offsetof(THDDInfo, Model) == 0);
static_assert(offsetof(THDDInfo, SerialNumber) == 41);
static_assert(offsetof(THDDInfo, Revision) == 62);
static_assert(offsetof(THDDInfo, NoDoubleWordIO) == 71);
static_assert(offsetof(THDDInfo, BufferType) == 72);
static_assert(offsetof(THDDInfo, BufferSize) == 74);
static_assert(offsetof(THDDInfo, ECCBytes) == 78);
static_assert(offsetof(THDDInfo, MaxMultipleSectors) == 80);
static_assert(offsetof(THDDInfo, Cylinders) == 82);
static_assert(offsetof(THDDInfo, Heads) == 84);
static_assert(offsetof(THDDInfo, SectorsPerTrack) == 86);

/// A service control manager handle for applications that want one; the
/// component neither reads nor writes it (each object keeps its own).
extern KORLIX_API SC_HANDLE schSCManager;

struct TKorlixInspector;

/// The component: one link to the KORLIXHW driver and the hardware
/// operations on it (see Port_32.h for its use and its editions).
class KORLIX_API TKorlix : public TComponent {
 public:
  /// \name Life
  /// @{

  /// Decides the platform (Windows 9x or NT) and composes the driver's paths;
  /// touches neither the driver nor the service manager.
  explicit TKorlix(TComponent* AOwner);
  /// Closes an open link (as CloseDriver), then pauses: at least 300 ms, and
  /// 800 ms when the link was open.
  ~TKorlix() override;
  /// @}

  /// \name The driver link
  /// @{

  /// Installs, starts or loads the driver as needed and opens the link.
  /// True when the link is open on return; when not, GetLastError() is the
  /// error of the step that failed.
  Boolean OpenDriver();
  /// Releases the parallel-port table, closes the link and undoes what the
  /// open did to the driver service. Takes at least 500 ms on an open link.
  /// The link is closed whatever happens; GetLastError() then tells whether
  /// the service could not be stopped or removed (ERROR_SUCCESS when it was).
  void CloseDriver();
  /// @}

  /// \name Published properties
  /// @{

  /// Whether the link is open.
  Boolean ActiveHW() const noexcept { return FActiveHW; }
  /// The parallel port the pin and signal operations use (see SetLPTNumber).
  Byte LPTNumber() const noexcept { return FLPTNumber; }
  /// How port accesses are made (see SetHardAccess).
  Boolean HardAccess() const noexcept { return FHardAccess; }
  /// True: port accesses go through the driver; False: the component executes
  /// the port instructions itself. Takes effect at the next access.
  void SetHardAccess(Boolean Value);
  /// Selects parallel port Value (1 to the number of ports found) while the
  /// link is open; otherwise does nothing.
  void SetLPTNumber(Byte Value);
  /// @}

  /// \name Single ports
  /// @{

  /// Through the driver while HardAccess is True, with the processor's IN
  /// and OUT otherwise. A closed link reads 255 of the width (0xFF, 0x00FF,
  /// 0x000000FF) and writes nothing. The byte operations keep LPTShadow: a
  /// byte read from or written to LPTBase..LPTBase+2 is stored at its
  /// offset.
  Byte GetPortB(Word Port);
  Word GetPortW(Word Port);
  LongWord GetPortL(Word Port);
  void SetPortB(Word Port, Byte Value);
  void SetPortW(Word Port, Word Value);
  void SetPortL(Word Port, LongWord Value);
  /// @}

  /// \name Runs through one port
  /// @{

  /// Runs of Count bytes (FIFO) or 16-bit words (WFIFO) through one port, in
  /// one driver request or one REP INS/OUTS instruction. Buffer holds at least
  /// Count elements.
  void ReadPortFIFO(Word Port, Word Count, void* Buffer);
  void WritePortFIFO(Word Port, Word Count, const void* Buffer);
  void ReadPortWFIFO(Word Port, Word Count, void* Buffer);
  void WritePortWFIFO(Word Port, Word Count, const void* Buffer);
  /// @}

  /// \name Port command lists
  /// @{

  /// Hands Count commands to the driver in one request (whatever HardAccess
  /// says); the results come back in the list itself.
  void PortControl(TPortCommand* Commands, Word Count);
  /// @}

  /// \name Parallel port pins
  /// @{

  /// Parallel port pins, by electrical level (True = high), on the port that
  /// LPTNumber selects. GetPin reads the pin's register once; SetPin composes
  /// the register from LPTShadow and writes it once, without reading it.
  /// Pins outside 1..17 are ignored (GetPin returns False).
  ///
  /// While LPTBase is 0 (the BIOS table lists no such port) the pin
  /// operations and the printer signals below touch no port: the pins read as
  /// False and writes go nowhere. Their registers would otherwise be ports 0
  /// to 2, the DMA controller's, which no pin write may reach. For the same
  /// reason a register that would lie past port 65535 (LPTBase 0xFFFE or
  /// 0xFFFF) is no register: its pins read False and are written nowhere.
  Boolean GetPin(Byte Pin);
  void SetPin(Byte Pin, Boolean Level);
  /// @}

  /// \name Printer signals
  /// @{

  /// LPTStrobe and LPTInit pulse pins 1 and 16 low for a counted busy wait
  /// (10001 and 10000 passes); LPTSlctIn drives pin 16 low and pin 17 high;
  /// LPTAutofd(True) drives pin 14 low.
  void LPTStrobe();
  void LPTInit();
  void LPTSlctIn();
  void LPTAutofd(Boolean Flag);
  /// @}

  /// \name Printer status lines
  /// @{

  /// The status lines: acknowledge, busy, paper end, select and error, each
  /// True when the printer signals it.
  Boolean GetLPTAckwl();
  Boolean GetLPTBusy();
  Boolean GetLPTPaperEnd();
  Boolean GetLPTSlct();
  Boolean GetLPTError();
  /// @}

  /// \name Devices
  /// @{

  /// Reads drive Index's identification through the driver (one request) into
  /// Info. With PlainIndex False the request carries Index + 256; the stand-in
  /// driver then counts only the drives present (see the driver's contract).
  /// A closed link leaves Info untouched; a drive that answers nothing gives
  /// texts of NULs at full length, NoDoubleWordIO True and zeros.
  ///
  /// This is edition B's. Edition A declares GetHDDInfo(Byte Index,
  /// THDDInfo& Info) instead, which sends Index as it is, and adds
  /// PutScanCode(Byte ScanCode): it hands one keyboard scan code to the
  /// driver, which puts it into the keyboard controller as if the keyboard
  /// had sent it.
#if KORLIX_EDITION_A
  void GetHDDInfo(Byte Index, THDDInfo& Info);
  /// Hands one keyboard scan code to the driver, which puts it into the
  /// keyboard controller as if the keyboard had sent it. Edition A only.
  void PutScanCode(Byte ScanCode);
#else
  void GetHDDInfo(Byte Index, Boolean PlainIndex, THDDInfo& Info);
#endif
  /// @}

  /// \name Metadata
  /// @{

  /// The class's published-property metadata, for forms and design hosts.
  static const korlix::vcl::TClassInfo& ClassInfo();
  /// @}

 private:
  friend struct TKorlixInspector;

  void ClearFields();
  LongWord CtlCode(LongWord FunctionNumber) const;
  void InstallStartLoadDriver();
  void CloseStopUnloadDriver();
  Boolean InstallDriver();
  Boolean StartDriver();
  Boolean StopDriver();
  Boolean RemoveDriver();

  // Fields in declaration order. Property storage carries the host's F prefix
  // (FHardAccess, FActiveHW, FLPTNumber) so that it does not clash with the
  // property readers.
  char DriverName[11]{};
  ShortString<10> ShortDriverName{};
  char DriverFile[129]{};
  char DevicePath[13]{};
  HANDLE DriverHandle{};
  Boolean IsWin9x{};
  Boolean AlreadyInstalled{};
  Boolean AlreadyRunning{};
  SC_HANDLE SCManager{};
  std::array<LongWord, 12> RequestBlock{};  // the driver request block: twelve little-endian words
  Boolean FHardAccess{};
  Boolean FActiveHW{};
  PLPTAddresses LPTTable{};
  Word LPTBase{};
  Byte LPTShadow[3]{};
  Byte FLPTNumber{};
  Byte LPTCount{};
};

/// \name Run-time type information
/// @{

/// Run-time type information of the unit's public types, as the class
/// library describes them to form streaming and the design host.
extern KORLIX_API const korlix::vcl::TTypeInfo TInterruptHandler_TypeInfo;
extern KORLIX_API const korlix::vcl::TTypeInfo TLPTAddresses_TypeInfo;
extern KORLIX_API const korlix::vcl::TTypeInfo PLPTAddresses_TypeInfo;
/// @}

/// What a Win32 error code means for a program of this component, and what
/// to do next, e.g.\ "ERROR_DRIVER_BLOCKED: Windows blocked the driver: ...".
/// After OpenDriver returns False, ErrorText(GetLastError()) says why the
/// link did not open. Static text; null for a code without words here.
KORLIX_API const char* ErrorText(korlix::win32::DWORD Code) noexcept;

/// Puts TKorlix on the component palette page "Drivers". The design host
/// calls it when it installs a package; nothing in the component does.
KORLIX_API void Register();

/// \name Start-up and shut-down
/// @{

/// The unit's start-up and shut-down: nothing of the component's happens
/// when a package is loaded or unloaded.
KORLIX_API void Initialization();
KORLIX_API void Finalization();
/// @}

}  // namespace Port_32
