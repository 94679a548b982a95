// The profile page with 3 operator and 17 user profiles: building it from the shipped description,
// selecting a row, and saving an edited profile (the store's whole-file write included).
#include "ProfilePageWorld.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

namespace {

// Numbering starts at 0: three profiles with the prefix "Operator" are "Operator 0" to "Operator
// 2", which is why world() can name "Operator 0".
QList<FixtureProfile> profiles(const char *prefix, int count)
{
    QList<FixtureProfile> out;
    for (int i = 0; i < count; ++i)
        out << FixtureProfile{QStringLiteral("%1 %2").arg(QLatin1String(prefix)).arg(i), QStringLiteral("apn%1.example").arg(i)};
    return out;
}

// Built at the first call and shared by the benchmarks, so edits made by one are seen by the next.
// main deletes it, and it must not be used after that.
ProfilePageWorld *world()
{
    static ProfilePageWorld *w = new ProfilePageWorld(profiles("Operator", 3), profiles("User", 17), "Operator 0");
    return w;
}

void BM_BuildPage(benchmark::State &state)
{
    // Called before the loop so that the world exists when the page is built and its own set-up is
    // not timed.
    world();
    for (auto _ : state) {
        CDataValue tree;
        QHash<QString, QWidget *> controls;
        createControl(&tree, QStringLiteral(SHIPPED_PROFILE_SKIN), globalControlList(), &controls);
        auto *page = qobject_cast<CProfileWidget *>(controls.value(QStringLiteral("PLUGINCONNECT_PROFILE_WIDGET")));
        if (!page || page->rowCount() != 20)
            state.SkipWithError("page not built");
        // The hash holds plain pointers, so the page and the menu button are deleted by hand, with
        // the clock stopped.
        state.PauseTiming();
        delete page;
        delete controls.value(QStringLiteral("PLUGINCONNECT_PROFILE_MENU_BUTTON"));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildPage)->Unit(benchmark::kMillisecond);

void BM_SelectRow(benchmark::State &state)
{
    ProfilePageWorld *w = world();
    int row = 3;
    for (auto _ : state) {
        // Alternating between two rows makes each click move the selection; a repeated click on
        // one row would not.
        row = row == 3 ? 4 : 3;
        w->clickRow(row);
    }
}
BENCHMARK(BM_SelectRow)->Unit(benchmark::kMicrosecond);

void BM_SaveEditedProfile(benchmark::State &state)
{
    ProfilePageWorld *w = world();
    w->clickRow(5);
    int n = 0;
    for (auto _ : state) {
        w->click("EDIT_BTN");
        w->edit("USERNAME_LINEEDIT")->setText(QStringLiteral("user%1").arg(++n));
        w->click("SAVE_BTN");
    }
    // Looked at once after the loop, which keeps the check out of the measured time.
    if (w->page->warningBox()->isVisible())
        state.SkipWithError("save refused");
}
BENCHMARK(BM_SaveEditedProfile)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // QApplication picks its platform when constructed, so the variable must be set first. A value
    // from the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Widgets have to go before the QApplication, which is destroyed when main returns.
    delete world();
    return 0;
}
