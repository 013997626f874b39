# The export tables of the four packages, as demangled C++ names (patterns as
# the linker's export lists take them). Every package exports the common
# table; the rows below add to it per package.

set(KORLIX_EXPORTS_COMMON
  "typeinfo for Port_32::TKorlix"
  "typeinfo name for Port_32::TKorlix"
  "vtable for Port_32::TKorlix"
  "Port_32::TKorlix::ClassInfo()"
  "Port_32::TKorlix::TKorlix(korlix::vcl::TComponent*)"
  "Port_32::TKorlix::~TKorlix()"
  "Port_32::TKorlix::OpenDriver()"
  "Port_32::TKorlix::CloseDriver()"
  "Port_32::TKorlix::SetHardAccess(bool)"
  "Port_32::TKorlix::GetPortB(unsigned short)"
  "Port_32::TKorlix::GetPortW(unsigned short)"
  "Port_32::TKorlix::GetPortL(unsigned short)"
  "Port_32::TKorlix::SetPortB(unsigned short, unsigned char)"
  "Port_32::TKorlix::SetPortW(unsigned short, unsigned short)"
  "Port_32::TKorlix::SetPortL(unsigned short, unsigned int)"
  "Port_32::TKorlix::PortControl(Port_32::TPortCommand*, unsigned short)"
  "Port_32::TKorlix::ReadPortFIFO(unsigned short, unsigned short, void*)"
  "Port_32::TKorlix::WritePortFIFO(unsigned short, unsigned short, void const*)"
  "Port_32::TKorlix::ReadPortWFIFO(unsigned short, unsigned short, void*)"
  "Port_32::TKorlix::WritePortWFIFO(unsigned short, unsigned short, void const*)"
  "Port_32::TKorlix::SetLPTNumber(unsigned char)"
  "Port_32::TKorlix::GetPin(unsigned char)"
  "Port_32::TKorlix::SetPin(unsigned char, bool)"
  "Port_32::TKorlix::LPTStrobe()"
  "Port_32::TKorlix::LPTInit()"
  "Port_32::TKorlix::LPTSlctIn()"
  "Port_32::TKorlix::LPTAutofd(bool)"
  "Port_32::TKorlix::GetLPTAckwl()"
  "Port_32::TKorlix::GetLPTBusy()"
  "Port_32::TKorlix::GetLPTPaperEnd()"
  "Port_32::TKorlix::GetLPTSlct()"
  "Port_32::TKorlix::GetLPTError()"
  "Port_32::TInterruptHandler_TypeInfo"
  "Port_32::PinsPort"
  "Port_32::Negative"
  "Port_32::MaskPins"
  "Port_32::schSCManager"
  "Port_32::Register()"
  "Port_32::Initialization()"
  "Port_32::Finalization()"
  "Initialize"
  "Finalize"
  "GetPackageInfoTable")

set(KORLIX_EXPORTS_HDD_B "Port_32::TKorlix::GetHDDInfo(unsigned char, bool, Port_32::THDDInfo&)")
set(KORLIX_EXPORTS_EDITION_A
  "Port_32::TKorlix::GetHDDInfo(unsigned char, Port_32::THDDInfo&)"
  "Port_32::TKorlix::PutScanCode(unsigned char)")

set(KORLIX_EXPORTS_PRIVATE
  "Port_32::TKorlix::ClearFields()"
  "Port_32::TKorlix::CtlCode(unsigned int) const"
  "Port_32::TKorlix::InstallDriver()"
  "Port_32::TKorlix::StartDriver()"
  "Port_32::TKorlix::StopDriver()"
  "Port_32::TKorlix::RemoveDriver()"
  "Port_32::TKorlix::InstallStartLoadDriver()"
  "Port_32::TKorlix::CloseStopUnloadDriver()")

set(KORLIX_EXPORTS_LPT_TYPES
  "Port_32::TLPTAddresses_TypeInfo"
  "Port_32::PLPTAddresses_TypeInfo")

# korlix_package_exports(<package> <out-var>): the whole table of a package.
function(korlix_package_exports package out)
  set(names ${KORLIX_EXPORTS_COMMON})
  if(package STREQUAL "kxpack_a")
    list(APPEND names ${KORLIX_EXPORTS_EDITION_A} ${KORLIX_EXPORTS_PRIVATE} ${KORLIX_EXPORTS_LPT_TYPES})
  elseif(package STREQUAL "kxpack_b")
    list(APPEND names ${KORLIX_EXPORTS_HDD_B} ${KORLIX_EXPORTS_PRIVATE} ${KORLIX_EXPORTS_LPT_TYPES})
  elseif(package STREQUAL "kxpack_c")
    list(APPEND names ${KORLIX_EXPORTS_HDD_B} ${KORLIX_EXPORTS_PRIVATE})
  else()
    list(APPEND names ${KORLIX_EXPORTS_HDD_B})
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
