#include "PortHintUnit.h"

// Windows reports a port that another process holds exclusively, or one in a range it keeps
// for itself (Hyper-V, WinNAT), as "access denied" as often as "in use": the hint names both.
std::string PortTakenHint(int port) {
    const std::string number = std::to_string(port);
    return "提示：端口 " + number +
           " 可能已被占用，也许 Halvane 已在运行（另一个窗口，或 Windows 服务 Halvane）；"
           "也可能该端口位于 Windows 保留的端口范围内。"
           "查看占用该端口的程序：netstat -ano | findstr :" +
           number +
           "（最后一列是进程号）；查看保留的范围：netsh int ipv4 show excludedportrange "
           "protocol=tcp。";
}
