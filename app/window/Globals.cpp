// The window program's process-wide settings object and text table, each
// built on its first use (see Globals.h).
#include "app/window/Globals.h"

#include "profiles/profile.h"
#include "settings/clsEnviron.h"
#include "text/clsGTex.h"

clsEnviron& AppEnviron() {
  static clsEnviron settings(Profile().guardName);
  return settings;
}

clsGTex& AppText() {
  static clsGTex text;
  return text;
}
