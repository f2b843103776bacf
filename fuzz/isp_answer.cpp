// The ISP answer collector and the "=M" status scanner on whatever the card sends.
#include "fuzz/fuzz_support.h"
#include "vxp/viper_pgm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t chunk = 1 + data[0] % 8;
  {
    fuzz::ReplayLink link(data + 1, size - 1, chunk);
    ViperPgm viper(&link.serie);
    uint8_t buffer[ViperPgm::kAnswerBufferSize + 16];
    for (int i = 0; i < 4; ++i) {
      const int n = viper.ReadISPAnswer(buffer);
      if (n < 0 || n > ViperPgm::kAnswerBufferSize) __builtin_trap();
    }
  }
  {
    fuzz::ReplayLink link(data + 1, size - 1, chunk);
    ViperPgm viper(&link.serie);
    for (int i = 0; i < 3; ++i) {
      const int r = viper.ReadMicroAnswer();
      if (r < 1 || r > 4) __builtin_trap();
    }
  }
  {
    fuzz::ReplayLink link(data + 1, size - 1, chunk);
    ViperPgm viper(&link.serie);
    uint16_t message[ViperPgm::kMaxWords] = {kISPModeStatus, 0, 0};
    SetISPChecksum(message);
    uint16_t answer[ViperPgm::kMaxWords + 4] = {};
    (void)viper.SendISP(message, answer, 100);
  }
  return 0;
}
