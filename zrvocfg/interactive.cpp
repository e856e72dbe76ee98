// The interactive mode's flow. The copy of the record taken after loading tells
// whether the screens changed anything; telling the sensor and saving the file
// are asked separately, so either can be done without the other.
#include "zrvocfg/interactive.h"

#include "platform/program.h"
#include "platform/screen.h"
#include "zrvocfg/config_screens.h"
#include "zrvocfg/print_text.h"
#include "zrvocfg/sensor_link.h"
#include "zrvocfg/sensor_settings.h"
#include "zrvocfg/zrvocfg.h"

namespace zrvocfg {

int RunInteractive() {
    SettingsFile file;
    SensorSettings settings = LoadSensorSettings(platform::ProgramPath(), file);
    // The running sensor's word wins over the file's; a file just made from the
    // defaults is not a reason to ask.
    bool sensorPresent = false;
    if (file.readWhole())
        sensorPresent = QuerySensor(settings.settingsWord) == 0;
    const SettingsBytes loaded = EncodeSettings(settings);

    ConfigScreens screens;
    screens.Run(settings);
    if (sensorPresent && screens.Ask(Question::NotifySensor))
        NotifySensor(settings.settingsWord);
    bool saveFailed = false;
    if (EncodeSettings(settings) != loaded && screens.Ask(Question::SaveFile))
        saveFailed = !SaveSensorSettings(file, settings);
    CloseSensorSettings(file);
    screens.End();
    if (saveFailed) {
        PrintText("\nSave configuration file error. " + file.path() + " was not changed.\n");
        return kFileError;
    }
    return kDone;
}

}  // namespace zrvocfg
