// The queue between pastes and drops and the decode worker: newest first,
// fewer decodes, and always the picture that decoding everything in order
// would leave. The worker's part is played here step by step: a candidate
// "decodes" when its bytes begin with 'G', and becomes a 1 x 1 picture whose
// pixel is the number after the 'G'.
#include "render/image.h"
#include "viewer/intake_queue.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

static String heap_copy(const std::string &text)
{
    char *data = (char *)os_alloc((uint32_t)text.size() + 1);
    memcpy(data, text.data(), text.size());
    data[text.size()] = 0;
    return String{(int64_t)text.size(), data};
}

struct QueueDriver {
    IntakeQueue queue;
    IntakeCandidate running;
    bool is_running = false;
    std::vector<std::string> taken;     // every candidate the worker began, in order
    int32_t shown = -1;                 // the pixel of the picture installed last
    std::string word;                   // the last refusal, as its kind's number

    QueueDriver() { intake_queue_init(&queue); }
    ~QueueDriver()
    {
        drain();
        os_free(queue.items);
    }

    void paste(const std::string &bytes) { ASSERT_TRUE(intake_queue_submit_bytes(&queue, heap_copy(bytes))); }
    void drop(const std::vector<std::string> &files)
    {
        std::string list;
        for (const std::string &f : files)
            list += f + '\0';
        ASSERT_TRUE(intake_queue_submit_files(&queue, String{(int64_t)list.size(), (char *)list.data()},
                                              (int32_t)files.size()));
    }
    bool take()
    {
        if (is_running || !intake_queue_take(&queue, &running))
            return false;
        is_running = true;
        taken.emplace_back(running.data.data, (size_t)running.data.length);
        return true;
    }
    // The decode ends: abandoned when asked and `obey` says so, else by its bytes.
    void finish(bool obey = true)
    {
        if (!is_running)
            return;
        is_running = false;
        DecodeReport report = {};
        Image picture = {};
        bool decoded = false;
        if (obey && queue.abandon) {
            report.refusal = REFUSAL_ABANDONED;
        } else if (running.data.data[0] == 'G') {
            picture = image_alloc(1, 1);
            picture.data[0] = (uint32_t)atoi(running.data.data + 1);
            decoded = true;
        } else {
            report.refusal = running.data.data[0] == 'W' ? REFUSAL_UNSUPPORTED : REFUSAL_NOT_A_PICTURE;
        }
        intake_queue_finish(&queue, &running, decoded, picture, report);
    }
    // The window's thread between turns.
    void collect()
    {
        IntakeOutcome o = intake_queue_collect(&queue);
        if (o.has_picture) {
            shown = (int32_t)o.picture.data[0];
            image_free(o.picture.data);
        }
        if (o.has_refusal)
            word = std::to_string(o.refusal.refusal);
    }
    void drain()
    {
        finish();
        while (take())
            finish();
        collect();
    }
};

TEST(IntakeQueue, SequencesShowWhatDecodingInOrderWouldShow)
{
    enum Op { PASTE, DROP, TAKE, FINISH, COLLECT };
    struct Step {
        Op op;
        std::vector<std::string> what;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        int32_t shown;
        std::vector<std::string> taken;
        std::string word;
    };
    const std::string NOT_A_PICTURE = std::to_string(REFUSAL_NOT_A_PICTURE);
    const std::string UNSUPPORTED = std::to_string(REFUSAL_UNSUPPORTED);
    const Case cases[] = {
        {"one paste", {{PASTE, {"G1"}}}, 1, {"G1"}, ""},
        {"a drop is tried from its last file and stops at the first that decodes",
         {{DROP, {"G1", "G2", "B3", "G4"}}}, 4, {"G4"}, ""},
        {"a drop whose last files fail", {{DROP, {"B1", "G2", "B3", "B4"}}}, 2, {"B4", "B3", "G2"}, ""},
        {"a drop of nothing usable says the most telling word", {{DROP, {"B1", "W2", "B3"}}}, -1,
         {"B3", "W2", "B1"}, UNSUPPORTED},
        {"a newer paste abandons the running decode",
         {{PASTE, {"G1"}}, {TAKE, {}}, {PASTE, {"G2"}}, {FINISH, {}}}, 2, {"G1", "G2"}, ""},
        {"a newer paste that fails brings the abandoned one back",
         {{PASTE, {"G1"}}, {TAKE, {}}, {PASTE, {"B2"}}, {FINISH, {}}}, 1, {"G1", "B2", "G1"}, NOT_A_PICTURE},
        {"the same bytes pasted again are decoded once more, not twice",
         {{PASTE, {"G7"}}, {TAKE, {}}, {PASTE, {"G7"}}, {PASTE, {"G7"}}, {PASTE, {"G7"}}, {FINISH, {}}}, 7,
         {"G7", "G7"}, ""},
        {"a picture that finished before it could stop still comes first",
         {{PASTE, {"G1"}}, {TAKE, {}}, {PASTE, {"B2"}}, {DROP, {"B3"}}, {FINISH, {"late"}}}, 1, {"G1", "B3", "B2"},
         NOT_A_PICTURE},
        {"a failed older request says nothing once a newer one came",
         {{PASTE, {"B1"}}, {TAKE, {}}, {PASTE, {"G2"}}}, 2, {"B1", "G2"}, ""},
        {"a picture not yet collected gives way to a newer one",
         {{PASTE, {"G1"}}, {TAKE, {}}, {FINISH, {}}, {PASTE, {"G2"}}, {TAKE, {}}, {FINISH, {}}}, 2, {"G1", "G2"},
         ""},
        {"a drop's word stays with the drop when a paste comes between its files",
         {{DROP, {"B1", "W2"}}, {TAKE, {}}, {PASTE, {"B3"}}, {FINISH, {"late"}}}, -1, {"W2", "B3", "B1"},
         NOT_A_PICTURE},
        {"a drop during a drop", {{DROP, {"G1", "G2"}}, {TAKE, {}}, {DROP, {"B3", "G4", "B5"}}}, 4,
         {"G2", "B5", "G4"}, ""},
    };
    for (const Case &c : cases) {
        QueueDriver d;
        for (const Step &s : c.steps) {
            switch (s.op) {
            case PASTE: d.paste(s.what[0]); break;
            case DROP: d.drop(s.what); break;
            case TAKE: d.take(); break;
            case FINISH: d.finish(s.what.empty()); break;
            case COLLECT: d.collect(); break;
            }
        }
        d.drain();
        EXPECT_EQ(d.shown, c.shown) << c.name;
        EXPECT_EQ(d.taken, c.taken) << c.name;
        EXPECT_EQ(d.word, c.word) << c.name;
        EXPECT_FALSE(d.queue.busy) << c.name;
    }
}

// Random pastes, drops and worker steps: the picture that ends up showing is
// always the last one that an in-order decode of every request would install.
TEST(IntakeQueue, AnyInterleavingEndsOnTheInOrderPicture)
{
    std::mt19937 random(12345);
    for (int run = 0; run < 3000; run++) {
        QueueDriver d;
        int32_t expected = -1, next = 1;
        int steps = 1 + (int)(random() % 12);
        for (int i = 0; i < steps; i++) {
            uint32_t pick = random() % 6;
            if (pick <= 1) {
                std::vector<std::string> files;
                int n = pick == 0 ? 1 : 1 + (int)(random() % 4);
                for (int f = 0; f < n; f++) {
                    bool good = random() % 2;
                    int32_t id = good ? next++ : 0;
                    files.push_back((good ? "G" : "B") + std::to_string(id));
                    if (good)
                        expected = id;
                }
                if (n == 1 && random() % 2)
                    d.paste(files[0]);
                else
                    d.drop(files);
            } else if (pick == 2) {
                d.take();
            } else if (pick == 3) {
                d.finish(random() % 4 != 0);
            } else if (pick == 4) {
                d.collect();
            } else if (!d.taken.empty() && random() % 2) {
                std::string again = d.taken.back(); // the same bytes again
                d.paste(again);
                if (again[0] == 'G')
                    expected = atoi(again.c_str() + 1);
            }
        }
        d.drain();
        ASSERT_EQ(d.shown, expected) << "run " << run;
    }
}
