#ifndef ATCOMMANDS_H
#define ATCOMMANDS_H

// The modem's own commands that 3GPP TS 27.007 and 27.005 do not cover. This is the one place to
// adapt for a real modem that names them differently.
namespace AtCommands {

constexpr const char *CurefQuery = "AT$CUREF?";
constexpr const char *CurefAnswer = "$CUREF:";
constexpr const char *HardwareVersionQuery = "AT$HWVER?";
constexpr const char *HardwareVersionAnswer = "$HWVER:";
constexpr const char *InternalFirmwareQuery = "AT$IFWVER?";
constexpr const char *InternalFirmwareAnswer = "$IFWVER:";
constexpr const char *NvVersionQuery = "AT$NVVER?";
constexpr const char *NvVersionAnswer = "$NVVER:";
// AT$ECMAUTO=<value>,<0|1>
constexpr const char *EcmAutoSet = "AT$ECMAUTO=";
constexpr const char *EcmAutoQuery = "AT$ECMAUTO?";
constexpr const char *EcmAutoAnswer = "$ECMAUTO:";
// Unsolicited: a proactive command is pending; its number goes to AT+STGI=<n>.
constexpr const char *ToolkitPending = "$STKPEND:";
// AT+STGI=<n>: the pending command n, or the SIM's main menu for MainMenuCommand.
constexpr const char *ToolkitGet = "AT+STGI=";
constexpr const char *ToolkitGetAnswer = "+STGI:";
constexpr int ToolkitMainMenu = 17;
// The SIM's END OF PROACTIVE SESSION, which takes no terminal response.
constexpr int ToolkitEndSession = 20;
// Terminal responses and envelopes.
constexpr const char *ToolkitResponse = "AT+STGR=";

} // namespace AtCommands

#endif // ATCOMMANDS_H
