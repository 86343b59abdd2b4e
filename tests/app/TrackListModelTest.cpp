#include "app/model/TrackListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <string>

namespace skelda {
namespace {

std::vector<NLOSTrack> tracksAt(int count, double x) {
    std::vector<NLOSTrack> tracks;
    for (int n = 0; n < count; ++n) {
        NLOSTrack track;
        track.trackId = "trk-" + std::to_string(n);
        track.positionM = {x + n, 1, 2};
        track.confidence = 0.5;
        tracks.push_back(track);
    }
    return tracks;
}

QString idAt(const TrackListModel& model, int row) {
    return model.data(model.index(row), TrackListModel::TrackRole).value<TrackValue>().trackId();
}

// A new frame moves the tracks of the rows that are there; only a change of count adds or removes
// rows, at the end. The rows' items therefore live as long as their row.
TEST(TrackListModelTest, ANewListChangesRowsInPlaceAndOnlyTheCountAddsOrRemovesRows) {
    TrackListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    EXPECT_EQ(model.roleNames().value(TrackListModel::TrackRole), "track");

    model.setTracks(tracksAt(3, 0));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(idAt(model, 2), "trk-2");

    model.setTracks(tracksAt(3, 0.25));
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(removed.size(), 0);
    EXPECT_EQ(changed.size(), 3);
    EXPECT_DOUBLE_EQ(model.data(model.index(1), TrackListModel::TrackRole).value<TrackValue>().positionX(),
                     1.25);

    // The same list again is no change at all; one moved track changes one row.
    model.setTracks(tracksAt(3, 0.25));
    EXPECT_EQ(changed.size(), 3);
    auto moved = tracksAt(3, 0.25);
    moved[2].positionM.x = 9;
    model.setTracks(moved);
    EXPECT_EQ(changed.size(), 4);

    model.setTracks(tracksAt(1, 0.5));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.front().at(1).toInt(), 1);
    EXPECT_EQ(removed.front().at(2).toInt(), 2);
    model.setTracks({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(reset.size(), 0);
}

} // namespace
} // namespace skelda
