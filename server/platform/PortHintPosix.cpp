/*
 * Builds the Chinese hint naming the ss and systemctl checks and the privileged range below 1024.
 */
#include "PortHintUnit.h"

std::string PortTakenHint(int port) {
    const std::string number = std::to_string(port);
    return "提示：端口 " + number +
           " 可能已被占用，也许 Halvane 已在运行（另一个窗口，或 halvane 服务）。"
           "用 ss -ltnp 'sport = :" +
           number + "' 查看占用该端口的程序，用 systemctl status halvane 查看服务；" +
           "1024 以下的端口只有获得授权的程序才能使用。";
}
