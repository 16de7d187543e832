#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    // The grid benchmarks need widgets; without a display they paint offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The indexes that opens keep go to the build's own cache, which the benchmarks that time a
    // first open empty.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(application.applicationDirPath() + "/cache"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
