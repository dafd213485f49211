// The string builtins called by name as a script calls them, and the UTF-8
// functions they rest on: value to text, numbered placeholders, fixed-point
// formatting, 1-based character and byte access, searching, copying and
// editing, replacing, filters, case mapping checked against Python's
// str.upper/str.lower, the error texts, and a property test on random byte
// strings (every routine stops at the terminator; run it under ASan).
#include "functions/Function/StringUtf8.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "functions/Function/Function_Math.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/MathFamily.h"
#include "support/Values.h"

namespace String_test {

namespace {

using testvalues::Bool;
using testvalues::I32;
using testvalues::I64;
using testvalues::kInf;
using testvalues::kNaN;
using testvalues::Kind;
using testvalues::Num;
using testvalues::Ptr;
using testvalues::Ref;
using testvalues::Str;
using testvalues::Undef;

// Upper- and lower-case forms made with Python 3's str.upper and str.lower,
// one character at a time (so the context rule of the final sigma does not
// apply), over the letters of the Latin, Greek, Cyrillic, Armenian,
// Georgian, Glagolitic and full-width blocks whose forms are single code
// points (title-case letters left out), then digits, a blank and letters
// without case. Written by tools/casetable/case_table.py (python3 case_table.py
// prints the three tables).
const char* const kCaseText =
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~À"
    "ÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞàá"
    "âãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿĀā"
    "ĂăĄąĆćĈĉĊċČčĎďĐđĒēĔĕĖėĘęĚěĜĝĞğĠġ"
    "ĢģĤĥĦħĨĩĪīĬĭĮįıĲĳĴĵĶķĸĹĺĻļĽľĿŀŁł"
    "ŃńŅņŇňŊŋŌōŎŏŐőŒœŔŕŖŗŘřŚśŜŝŞşŠšŢţ"
    "ŤťŦŧŨũŪūŬŭŮůŰűŲųŴŵŶŷŸŹźŻżŽžſƀƁƂƃ"
    "ƄƅƆƇƈƉƊƋƌƍƎƏƐƑƒƓƔƕƖƗƘƙƚƛƜƝƞƟƠơƢƣ"
    "ƤƥƦƧƨƩƪƫƬƭƮƯưƱƲƳƴƵƶƷƸƹƺƻƼƽƾƿǀǁǂǃ"
    "ǄǆǇǉǊǌǍǎǏǐǑǒǓǔǕǖǗǘǙǚǛǜǝǞǟǠǡǢǣǤǥǦ"
    "ǧǨǩǪǫǬǭǮǯǱǳǴǵǶǷǸǹǺǻǼǽǾǿȀȁȂȃȄȅȆȇȈ"
    "ȉȊȋȌȍȎȏȐȑȒȓȔȕȖȗȘșȚțȜȝȞȟȠȡȢȣȤȥȦȧȨ"
    "ȩȪȫȬȭȮȯȰȱȲȳȴȵȶȷȸȹȺȻȼȽȾȿɀɁɂɃɄɅɆɇɈ"
    "ɉɊɋɌɍɎɏͰͱͲͳʹ͵Ͷͷͺͻͼͽ;Ϳ΄΅Ά·ΈΉΊΌΎΏΑ"
    "ΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩΪΫάέήίαβγ"
    "δεζηθικλμνξοπρςστυφχψωϊϋόύώϏϐϑϒϓ"
    "ϔϕϖϗϘϙϚϛϜϝϞϟϠϡϢϣϤϥϦϧϨϩϪϫϬϭϮϯϰϱϲϳ"
    "ϴϵ϶ϷϸϹϺϻϼϽϾϿЀЁЂЃЄЅІЇЈЉЊЋЌЍЎЏАБВГ"
    "ДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвг"
    "дежзийклмнопрстуфхцчшщъыьэюяѐёђѓ"
    "єѕіїјљњћќѝўџѠѡѢѣѤѥѦѧѨѩѪѫѬѭѮѯѰѱѲѳ"
    "ѴѵѶѷѸѹѺѻѼѽѾѿҀҁ҂҃҄҅҆҇҈҉ҊҋҌҍҎҏҐґҒғ"
    "ҔҕҖҗҘҙҚқҜҝҞҟҠҡҢңҤҥҦҧҨҩҪҫҬҭҮүҰұҲҳ"
    "ҴҵҶҷҸҹҺһҼҽҾҿӀӁӂӃӄӅӆӇӈӉӊӋӌӍӎӏӐӑӒӓ"
    "ӔӕӖӗӘәӚӛӜӝӞӟӠӡӢӣӤӥӦӧӨөӪӫӬӭӮӯӰӱӲӳ"
    "ӴӵӶӷӸӹӺӻӼӽӾӿԀԁԂԃԄԅԆԇԈԉԊԋԌԍԎԏԐԑԒԓ"
    "ԔԕԖԗԘԙԚԛԜԝԞԟԠԡԢԣԤԥԦԧԨԩԪԫԬԭԮԯԱԲԳԴ"
    "ԵԶԷԸԹԺԻԼԽԾԿՀՁՂՃՄՅՆՇՈՉՊՋՌՍՎՏՐՑՒՓՔ"
    "ՕՖՙ՚՛՜՝՞՟ՠաբգդեզէըթժիլխծկհձղճմյն"
    "շոչպջռսվտրցւփքօֆֈ։֊֍֎֏ႠႡႢႣႤႥႦႧႨႩ"
    "ႪႫႬႭႮႯႰႱႲႳႴႵႶႷႸႹႺႻႼႽႾႿჀჁჂჃჄჅჇჍაბ"
    "გდევზთიკლმნოპჟრსტუფქღყშჩცძწჭხჯჰჱ"
    "ჲჳჴჵჶჷჸჹჺ჻ჼჽჾჿḀḁḂḃḄḅḆḇḈḉḊḋḌḍḎḏḐḑ"
    "ḒḓḔḕḖḗḘḙḚḛḜḝḞḟḠḡḢḣḤḥḦḧḨḩḪḫḬḭḮḯḰḱ"
    "ḲḳḴḵḶḷḸḹḺḻḼḽḾḿṀṁṂṃṄṅṆṇṈṉṊṋṌṍṎṏṐṑ"
    "ṒṓṔṕṖṗṘṙṚṛṜṝṞṟṠṡṢṣṤṥṦṧṨṩṪṫṬṭṮṯṰṱ"
    "ṲṳṴṵṶṷṸṹṺṻṼṽṾṿẀẁẂẃẄẅẆẇẈẉẊẋẌẍẎẏẐẑ"
    "ẒẓẔẕẛẜẝẞẟẠạẢảẤấẦầẨẩẪẫẬậẮắẰằẲẳẴẵẶ"
    "ặẸẹẺẻẼẽẾếỀềỂểỄễỆệỈỉỊịỌọỎỏỐốỒồỔổỖ"
    "ỗỘộỚớỜờỞởỠỡỢợỤụỦủỨứỪừỬửỮữỰựỲỳỴỵỶ"
    "ỷỸỹỺỻỼỽỾỿἀἁἂἃἄἅἆἇἈἉἊἋἌἍἎἏἐἑἒἓἔἕἘ"
    "ἙἚἛἜἝἠἡἢἣἤἥἦἧἨἩἪἫἬἭἮἯἰἱἲἳἴἵἶἷἸἹἺ"
    "ἻἼἽἾἿὀὁὂὃὄὅὈὉὊὋὌὍὑὓὕὗὙὛὝὟὠὡὢὣὤὥὦ"
    "ὧὨὩὪὫὬὭὮὯὰάὲέὴήὶίὸόὺύὼώᾰᾱᾸᾹᾺΆ᾽ι᾿"
    "῀῁ῈΈῊΉ῍῎῏ῐῑῘῙῚΊ῝῞῟ῠῡῥῨῩῪΎῬ῭΅`ῸΌῺ"
    "Ώ´῾ⰀⰁⰂⰃⰄⰅⰆⰇⰈⰉⰊⰋⰌⰍⰎⰏⰐⰑⰒⰓⰔⰕⰖⰗⰘⰙⰚⰛⰜ"
    "ⰝⰞⰟⰠⰡⰢⰣⰤⰥⰦⰧⰨⰩⰪⰫⰬⰭⰮⰯⰰⰱⰲⰳⰴⰵⰶⰷⰸⰹⰺⰻⰼ"
    "ⰽⰾⰿⱀⱁⱂⱃⱄⱅⱆⱇⱈⱉⱊⱋⱌⱍⱎⱏⱐⱑⱒⱓⱔⱕⱖⱗⱘⱙⱚⱛⱜ"
    "ⱝⱞⱟⱠⱡⱢⱣⱤⱥⱦⱧⱨⱩⱪⱫⱬⱭⱮⱯⱰⱱⱲⱳⱴⱵⱶⱷⱸⱹⱺⱻⱼ"
    "ⱽⱾⱿⲀⲁⲂⲃⲄⲅⲆⲇⲈⲉⲊⲋⲌⲍⲎⲏⲐⲑⲒⲓⲔⲕⲖⲗⲘⲙⲚⲛⲜ"
    "ⲝⲞⲟⲠⲡⲢⲣⲤⲥⲦⲧⲨⲩⲪⲫⲬⲭⲮⲯⲰⲱⲲⲳⲴⲵⲶⲷⲸⲹⲺⲻⲼ"
    "ⲽⲾⲿⳀⳁⳂⳃⳄⳅⳆⳇⳈⳉⳊⳋⳌⳍⳎⳏⳐⳑⳒⳓⳔⳕⳖⳗⳘⳙⳚⳛⳜ"
    "ⳝⳞⳟⳠⳡⳢⳣⳤ⳥⳦⳧⳨⳩⳪ⳫⳬⳭⳮ⳯⳰⳱Ⳳⳳ⳹⳺⳻⳼⳽⳾⳿ⴀⴁ"
    "ⴂⴃⴄⴅⴆⴇⴈⴉⴊⴋⴌⴍⴎⴏⴐⴑⴒⴓⴔⴕⴖⴗⴘⴙⴚⴛⴜⴝⴞⴟⴠⴡ"
    "ⴢⴣⴤⴥⴧⴭＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ"
    "［＼］＾＿｀ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ"
    "0123456789 中文かな";
// The result expected from string_upper, matching kCaseText character for character but not byte
// for byte: "ſ" takes two bytes and its capital "S" one, while "ɐ" takes two and "Ɐ" three.
// Comparing or indexing these tables has to go by characters. A letter added to one table needs
// its partner at the same place in the other two.
const char* const kCaseUpper =
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`ABCDEFGHIJKLMNOPQRSTUVWXYZ{|}~À"
    "ÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞÀÁ"
    "ÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ÷ØÙÚÛÜÝÞŸĀĀ"
    "ĂĂĄĄĆĆĈĈĊĊČČĎĎĐĐĒĒĔĔĖĖĘĘĚĚĜĜĞĞĠĠ"
    "ĢĢĤĤĦĦĨĨĪĪĬĬĮĮIĲĲĴĴĶĶĸĹĹĻĻĽĽĿĿŁŁ"
    "ŃŃŅŅŇŇŊŊŌŌŎŎŐŐŒŒŔŔŖŖŘŘŚŚŜŜŞŞŠŠŢŢ"
    "ŤŤŦŦŨŨŪŪŬŬŮŮŰŰŲŲŴŴŶŶŸŹŹŻŻŽŽSɃƁƂƂ"
    "ƄƄƆƇƇƉƊƋƋƍƎƏƐƑƑƓƔǶƖƗƘƘȽƛƜƝȠƟƠƠƢƢ"
    "ƤƤƦƧƧƩƪƫƬƬƮƯƯƱƲƳƳƵƵƷƸƸƺƻƼƼƾǷǀǁǂǃ"
    "ǄǄǇǇǊǊǍǍǏǏǑǑǓǓǕǕǗǗǙǙǛǛƎǞǞǠǠǢǢǤǤǦ"
    "ǦǨǨǪǪǬǬǮǮǱǱǴǴǶǷǸǸǺǺǼǼǾǾȀȀȂȂȄȄȆȆȈ"
    "ȈȊȊȌȌȎȎȐȐȒȒȔȔȖȖȘȘȚȚȜȜȞȞȠȡȢȢȤȤȦȦȨ"
    "ȨȪȪȬȬȮȮȰȰȲȲȴȵȶȷȸȹȺȻȻȽȾⱾⱿɁɁɃɄɅɆɆɈ"
    "ɈɊɊɌɌɎɎͰͰͲͲʹ͵ͶͶͺϽϾϿ;Ϳ΄΅Ά·ΈΉΊΌΎΏΑ"
    "ΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩΪΫΆΈΉΊΑΒΓ"
    "ΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΣΤΥΦΧΨΩΪΫΌΎΏϏΒΘϒϓ"
    "ϔΦΠϏϘϘϚϚϜϜϞϞϠϠϢϢϤϤϦϦϨϨϪϪϬϬϮϮΚΡϹͿ"
    "ϴΕ϶ϷϷϹϺϺϼϽϾϿЀЁЂЃЄЅІЇЈЉЊЋЌЍЎЏАБВГ"
    "ДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯАБВГ"
    "ДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЀЁЂЃ"
    "ЄЅІЇЈЉЊЋЌЍЎЏѠѠѢѢѤѤѦѦѨѨѪѪѬѬѮѮѰѰѲѲ"
    "ѴѴѶѶѸѸѺѺѼѼѾѾҀҀ҂҃҄҅҆҇҈҉ҊҊҌҌҎҎҐҐҒҒ"
    "ҔҔҖҖҘҘҚҚҜҜҞҞҠҠҢҢҤҤҦҦҨҨҪҪҬҬҮҮҰҰҲҲ"
    "ҴҴҶҶҸҸҺҺҼҼҾҾӀӁӁӃӃӅӅӇӇӉӉӋӋӍӍӀӐӐӒӒ"
    "ӔӔӖӖӘӘӚӚӜӜӞӞӠӠӢӢӤӤӦӦӨӨӪӪӬӬӮӮӰӰӲӲ"
    "ӴӴӶӶӸӸӺӺӼӼӾӾԀԀԂԂԄԄԆԆԈԈԊԊԌԌԎԎԐԐԒԒ"
    "ԔԔԖԖԘԘԚԚԜԜԞԞԠԠԢԢԤԤԦԦԨԨԪԪԬԬԮԮԱԲԳԴ"
    "ԵԶԷԸԹԺԻԼԽԾԿՀՁՂՃՄՅՆՇՈՉՊՋՌՍՎՏՐՑՒՓՔ"
    "ՕՖՙ՚՛՜՝՞՟ՠԱԲԳԴԵԶԷԸԹԺԻԼԽԾԿՀՁՂՃՄՅՆ"
    "ՇՈՉՊՋՌՍՎՏՐՑՒՓՔՕՖֈ։֊֍֎֏ႠႡႢႣႤႥႦႧႨႩ"
    "ႪႫႬႭႮႯႰႱႲႳႴႵႶႷႸႹႺႻႼႽႾႿჀჁჂჃჄჅჇჍᲐᲑ"
    "ᲒᲓᲔᲕᲖᲗᲘᲙᲚᲛᲜᲝᲞᲟᲠᲡᲢᲣᲤᲥᲦᲧᲨᲩᲪᲫᲬᲭᲮᲯᲰᲱ"
    "ᲲᲳᲴᲵᲶᲷᲸᲹᲺ჻ჼᲽᲾᲿḀḀḂḂḄḄḆḆḈḈḊḊḌḌḎḎḐḐ"
    "ḒḒḔḔḖḖḘḘḚḚḜḜḞḞḠḠḢḢḤḤḦḦḨḨḪḪḬḬḮḮḰḰ"
    "ḲḲḴḴḶḶḸḸḺḺḼḼḾḾṀṀṂṂṄṄṆṆṈṈṊṊṌṌṎṎṐṐ"
    "ṒṒṔṔṖṖṘṘṚṚṜṜṞṞṠṠṢṢṤṤṦṦṨṨṪṪṬṬṮṮṰṰ"
    "ṲṲṴṴṶṶṸṸṺṺṼṼṾṾẀẀẂẂẄẄẆẆẈẈẊẊẌẌẎẎẐẐ"
    "ẒẒẔẔṠẜẝẞẟẠẠẢẢẤẤẦẦẨẨẪẪẬẬẮẮẰẰẲẲẴẴẶ"
    "ẶẸẸẺẺẼẼẾẾỀỀỂỂỄỄỆỆỈỈỊỊỌỌỎỎỐỐỒỒỔỔỖ"
    "ỖỘỘỚỚỜỜỞỞỠỠỢỢỤỤỦỦỨỨỪỪỬỬỮỮỰỰỲỲỴỴỶ"
    "ỶỸỸỺỺỼỼỾỾἈἉἊἋἌἍἎἏἈἉἊἋἌἍἎἏἘἙἚἛἜἝἘ"
    "ἙἚἛἜἝἨἩἪἫἬἭἮἯἨἩἪἫἬἭἮἯἸἹἺἻἼἽἾἿἸἹἺ"
    "ἻἼἽἾἿὈὉὊὋὌὍὈὉὊὋὌὍὙὛὝὟὙὛὝὟὨὩὪὫὬὭὮ"
    "ὯὨὩὪὫὬὭὮὯᾺΆῈΈῊΉῚΊῸΌῪΎῺΏᾸᾹᾸᾹᾺΆ᾽Ι᾿"
    "῀῁ῈΈῊΉ῍῎῏ῘῙῘῙῚΊ῝῞῟ῨῩῬῨῩῪΎῬ῭΅`ῸΌῺ"
    "Ώ´῾ⰀⰁⰂⰃⰄⰅⰆⰇⰈⰉⰊⰋⰌⰍⰎⰏⰐⰑⰒⰓⰔⰕⰖⰗⰘⰙⰚⰛⰜ"
    "ⰝⰞⰟⰠⰡⰢⰣⰤⰥⰦⰧⰨⰩⰪⰫⰬⰭⰮⰯⰀⰁⰂⰃⰄⰅⰆⰇⰈⰉⰊⰋⰌ"
    "ⰍⰎⰏⰐⰑⰒⰓⰔⰕⰖⰗⰘⰙⰚⰛⰜⰝⰞⰟⰠⰡⰢⰣⰤⰥⰦⰧⰨⰩⰪⰫⰬ"
    "ⰭⰮⰯⱠⱠⱢⱣⱤȺȾⱧⱧⱩⱩⱫⱫⱭⱮⱯⱰⱱⱲⱲⱴⱵⱵⱷⱸⱹⱺⱻⱼ"
    "ⱽⱾⱿⲀⲀⲂⲂⲄⲄⲆⲆⲈⲈⲊⲊⲌⲌⲎⲎⲐⲐⲒⲒⲔⲔⲖⲖⲘⲘⲚⲚⲜ"
    "ⲜⲞⲞⲠⲠⲢⲢⲤⲤⲦⲦⲨⲨⲪⲪⲬⲬⲮⲮⲰⲰⲲⲲⲴⲴⲶⲶⲸⲸⲺⲺⲼ"
    "ⲼⲾⲾⳀⳀⳂⳂⳄⳄⳆⳆⳈⳈⳊⳊⳌⳌⳎⳎⳐⳐⳒⳒⳔⳔⳖⳖⳘⳘⳚⳚⳜ"
    "ⳜⳞⳞⳠⳠⳢⳢⳤ⳥⳦⳧⳨⳩⳪ⳫⳫⳭⳭ⳯⳰⳱ⳲⳲ⳹⳺⳻⳼⳽⳾⳿ႠႡ"
    "ႢႣႤႥႦႧႨႩႪႫႬႭႮႯႰႱႲႳႴႵႶႷႸႹႺႻႼႽႾႿჀჁ"
    "ჂჃჄჅჇჍＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ"
    "［＼］＾＿｀ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ"
    "0123456789 中文かな";
// The result expected from string_lower. It does not undo kCaseUpper: "σ" and "ς" both have the
// capital "Σ", yet "Σ" lowers to "σ" and "ς" stays as it is, so mapping up and then down can
// change a text.
const char* const kCaseLower =
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@abcdefghijklmnopqrstuvwxyz[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~à"
    "áâãäåæçèéêëìíîïðñòóôõö×øùúûüýþàá"
    "âãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿāā"
    "ăăąąććĉĉċċččďďđđēēĕĕėėęęěěĝĝğğġġ"
    "ģģĥĥħħĩĩīīĭĭįįıĳĳĵĵķķĸĺĺļļľľŀŀłł"
    "ńńņņňňŋŋōōŏŏőőœœŕŕŗŗřřśśŝŝşşššţţ"
    "ťťŧŧũũūūŭŭůůűűųųŵŵŷŷÿźźżżžžſƀɓƃƃ"
    "ƅƅɔƈƈɖɗƌƌƍǝəɛƒƒɠɣƕɩɨƙƙƚƛɯɲƞɵơơƣƣ"
    "ƥƥʀƨƨʃƪƫƭƭʈưưʊʋƴƴƶƶʒƹƹƺƻƽƽƾƿǀǁǂǃ"
    "ǆǆǉǉǌǌǎǎǐǐǒǒǔǔǖǖǘǘǚǚǜǜǝǟǟǡǡǣǣǥǥǧ"
    "ǧǩǩǫǫǭǭǯǯǳǳǵǵƕƿǹǹǻǻǽǽǿǿȁȁȃȃȅȅȇȇȉ"
    "ȉȋȋȍȍȏȏȑȑȓȓȕȕȗȗșșțțȝȝȟȟƞȡȣȣȥȥȧȧȩ"
    "ȩȫȫȭȭȯȯȱȱȳȳȴȵȶȷȸȹⱥȼȼƚⱦȿɀɂɂƀʉʌɇɇɉ"
    "ɉɋɋɍɍɏɏͱͱͳͳʹ͵ͷͷͺͻͼͽ;ϳ΄΅ά·έήίόύώα"
    "βγδεζηθικλμνξοπρστυφχψωϊϋάέήίαβγ"
    "δεζηθικλμνξοπρςστυφχψωϊϋόύώϗϐϑϒϓ"
    "ϔϕϖϗϙϙϛϛϝϝϟϟϡϡϣϣϥϥϧϧϩϩϫϫϭϭϯϯϰϱϲϳ"
    "θϵ϶ϸϸϲϻϻϼͻͼͽѐёђѓєѕіїјљњћќѝўџабвг"
    "дежзийклмнопрстуфхцчшщъыьэюяабвг"
    "дежзийклмнопрстуфхцчшщъыьэюяѐёђѓ"
    "єѕіїјљњћќѝўџѡѡѣѣѥѥѧѧѩѩѫѫѭѭѯѯѱѱѳѳ"
    "ѵѵѷѷѹѹѻѻѽѽѿѿҁҁ҂҃҄҅҆҇҈҉ҋҋҍҍҏҏґґғғ"
    "ҕҕҗҗҙҙққҝҝҟҟҡҡңңҥҥҧҧҩҩҫҫҭҭүүұұҳҳ"
    "ҵҵҷҷҹҹһһҽҽҿҿӏӂӂӄӄӆӆӈӈӊӊӌӌӎӎӏӑӑӓӓ"
    "ӕӕӗӗәәӛӛӝӝӟӟӡӡӣӣӥӥӧӧөөӫӫӭӭӯӯӱӱӳӳ"
    "ӵӵӷӷӹӹӻӻӽӽӿӿԁԁԃԃԅԅԇԇԉԉԋԋԍԍԏԏԑԑԓԓ"
    "ԕԕԗԗԙԙԛԛԝԝԟԟԡԡԣԣԥԥԧԧԩԩԫԫԭԭԯԯաբգդ"
    "եզէըթժիլխծկհձղճմյնշոչպջռսվտրցւփք"
    "օֆՙ՚՛՜՝՞՟ՠաբգդեզէըթժիլխծկհձղճմյն"
    "շոչպջռսվտրցւփքօֆֈ։֊֍֎֏ⴀⴁⴂⴃⴄⴅⴆⴇⴈⴉ"
    "ⴊⴋⴌⴍⴎⴏⴐⴑⴒⴓⴔⴕⴖⴗⴘⴙⴚⴛⴜⴝⴞⴟⴠⴡⴢⴣⴤⴥⴧⴭაბ"
    "გდევზთიკლმნოპჟრსტუფქღყშჩცძწჭხჯჰჱ"
    "ჲჳჴჵჶჷჸჹჺ჻ჼჽჾჿḁḁḃḃḅḅḇḇḉḉḋḋḍḍḏḏḑḑ"
    "ḓḓḕḕḗḗḙḙḛḛḝḝḟḟḡḡḣḣḥḥḧḧḩḩḫḫḭḭḯḯḱḱ"
    "ḳḳḵḵḷḷḹḹḻḻḽḽḿḿṁṁṃṃṅṅṇṇṉṉṋṋṍṍṏṏṑṑ"
    "ṓṓṕṕṗṗṙṙṛṛṝṝṟṟṡṡṣṣṥṥṧṧṩṩṫṫṭṭṯṯṱṱ"
    "ṳṳṵṵṷṷṹṹṻṻṽṽṿṿẁẁẃẃẅẅẇẇẉẉẋẋẍẍẏẏẑẑ"
    "ẓẓẕẕẛẜẝßẟạạảảấấầầẩẩẫẫậậắắằằẳẳẵẵặ"
    "ặẹẹẻẻẽẽếếềềểểễễệệỉỉịịọọỏỏốốồồổổỗ"
    "ỗộộớớờờởởỡỡợợụụủủứứừừửửữữựựỳỳỵỵỷ"
    "ỷỹỹỻỻỽỽỿỿἀἁἂἃἄἅἆἇἀἁἂἃἄἅἆἇἐἑἒἓἔἕἐ"
    "ἑἒἓἔἕἠἡἢἣἤἥἦἧἠἡἢἣἤἥἦἧἰἱἲἳἴἵἶἷἰἱἲ"
    "ἳἴἵἶἷὀὁὂὃὄὅὀὁὂὃὄὅὑὓὕὗὑὓὕὗὠὡὢὣὤὥὦ"
    "ὧὠὡὢὣὤὥὦὧὰάὲέὴήὶίὸόὺύὼώᾰᾱᾰᾱὰά᾽ι᾿"
    "῀῁ὲέὴή῍῎῏ῐῑῐῑὶί῝῞῟ῠῡῥῠῡὺύῥ῭΅`ὸόὼ"
    "ώ´῾ⰰⰱⰲⰳⰴⰵⰶⰷⰸⰹⰺⰻⰼⰽⰾⰿⱀⱁⱂⱃⱄⱅⱆⱇⱈⱉⱊⱋⱌ"
    "ⱍⱎⱏⱐⱑⱒⱓⱔⱕⱖⱗⱘⱙⱚⱛⱜⱝⱞⱟⰰⰱⰲⰳⰴⰵⰶⰷⰸⰹⰺⰻⰼ"
    "ⰽⰾⰿⱀⱁⱂⱃⱄⱅⱆⱇⱈⱉⱊⱋⱌⱍⱎⱏⱐⱑⱒⱓⱔⱕⱖⱗⱘⱙⱚⱛⱜ"
    "ⱝⱞⱟⱡⱡɫᵽɽⱥⱦⱨⱨⱪⱪⱬⱬɑɱɐɒⱱⱳⱳⱴⱶⱶⱷⱸⱹⱺⱻⱼ"
    "ⱽȿɀⲁⲁⲃⲃⲅⲅⲇⲇⲉⲉⲋⲋⲍⲍⲏⲏⲑⲑⲓⲓⲕⲕⲗⲗⲙⲙⲛⲛⲝ"
    "ⲝⲟⲟⲡⲡⲣⲣⲥⲥⲧⲧⲩⲩⲫⲫⲭⲭⲯⲯⲱⲱⲳⲳⲵⲵⲷⲷⲹⲹⲻⲻⲽ"
    "ⲽⲿⲿⳁⳁⳃⳃⳅⳅⳇⳇⳉⳉⳋⳋⳍⳍⳏⳏⳑⳑⳓⳓⳕⳕⳗⳗⳙⳙⳛⳛⳝ"
    "ⳝⳟⳟⳡⳡⳣⳣⳤ⳥⳦⳧⳨⳩⳪ⳬⳬⳮⳮ⳯⳰⳱ⳳⳳ⳹⳺⳻⳼⳽⳾⳿ⴀⴁ"
    "ⴂⴃⴄⴅⴆⴇⴈⴉⴊⴋⴌⴍⴎⴏⴐⴑⴒⴓⴔⴕⴖⴗⴘⴙⴚⴛⴜⴝⴞⴟⴠⴡ"
    "ⴢⴣⴤⴥⴧⴭａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ"
    "［＼］＾＿｀ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ"
    "0123456789 中文かな";

// Fixture whose two helpers call a builtin and unpack its result. They check the result's kind but
// not whether an error was raised, so a test that cares about errors has to look at RaisedError
// itself. The kind check is an EXPECT, so a wrong kind is recorded as a failure and the test
// carries on with a stand-out fallback.
class StringTest : public MathFamilyTest {
protected:
    // The text of a string result; fails the test for any other kind.
    std::string Text(const char* name, std::vector<RValue> args) {
        RValue r = CallArgs(name, std::move(args));
        EXPECT_EQ(r.Kind(), uint32_t(VALUE_STRING)) << name;
        // The text is copied into a std::string before r goes out of scope. The fallback is a text
        // that no case here expects, so the comparison in the caller fails as well.
        return r.Kind() == VALUE_STRING ? std::string(r.AsString()) : std::string("<not a string>");
    }
    double Number(const char* name, std::vector<RValue> args) {
        RValue r = CallArgs(name, std::move(args));
        EXPECT_EQ(r.Kind(), uint32_t(VALUE_NUMBER)) << name;
        // The fallback -12345 is a number no case here expects, so a wrong kind cannot pass by
        // matching an expected 0 or -1.
        return r.Kind() == VALUE_NUMBER ? r.real : -12345.0;
    }
};

// A text builtin case: name, arguments, expected text.
struct TextCase {
    const char* name;
    // A plain function pointer, which a lambda without captures converts to. The arguments are
    // built when the case runs, not when the table is set up.
    std::vector<RValue> (*args)();
    std::string expected;
};

// ---------------------------------------------------------------------------
// Value to text

TEST_F(StringTest, StringOfEachKind) {
    // The second element starts as a number and is then overwritten with a string, giving [1,
    // "a"]. ArrayValue is handed numbers here, so strings and nested arrays are put in afterwards.
    RValue pair = ArrayValue({1, 0});
    RValue_SetString(&pair.arr->items[1], "a");
    RValue nested = ArrayValue({0});
    RValue_Assign(&nested.arr->items[0], &pair);
    struct Case {
        RValue value;
        const char* expected;
    };
    std::vector<Case> cases;
    // A whole number within the signed 64-bit range prints without decimals; other finite numbers
    // get two. The two sides of the limit are both here: -2^63 fits and prints whole, while 2^63
    // is one too many and ends in ".00", as does 1e20.
    cases.push_back({Num(2), "2"});
    cases.push_back({Num(0.5), "0.50"});
    // Negative zero counts as a whole number and loses its sign.
    cases.push_back({Num(-0.0), "0"});
    cases.push_back({Num(-40), "-40"});
    cases.push_back({Num(-9223372036854775808.0), "-9223372036854775808"});
    cases.push_back({Num(9223372036854775808.0), "9223372036854775808.00"});
    cases.push_back({Num(-1.5), "-1.50"});
    cases.push_back({Num(123.456), "123.46"});
    cases.push_back({Num(1e20), "100000000000000000000.00"});
    cases.push_back({Num(kNaN), "NaN"});
    cases.push_back({Num(kInf), "inf"});
    cases.push_back({Num(-kInf), "-inf"});
    cases.push_back({Str("plain {0} text"), "plain {0} text"});
    cases.push_back({Undef(), "undefined"});
    cases.push_back({I32(-7), "-7"});
    cases.push_back({I64(int64_t(1) << 40), "1099511627776"});
    // A bool built from 2 prints as "1", so the text shows its truth and not the number it was
    // made from.
    cases.push_back({Bool(2), "1"});
    cases.push_back({Bool(0), "0"});
    cases.push_back({Ref(7), "ref 7"});
    cases.push_back({Ptr(nullptr), "null"});
    // Inside an array a string is quoted, unlike a string given directly. Elements are parted by a
    // comma without a blank, with one blank inside each bracket; a nested array repeats the same
    // layout.
    cases.push_back({pair, "[ 1,\"a\" ]"});
    cases.push_back({nested, "[ [ 1,\"a\" ] ]"});
    for (Case& c : cases) {
        EXPECT_EQ(Text("string", {c.value}), c.expected) << c.expected;
        EXPECT_EQ(RaisedError(), "");
    }
}

TEST_F(StringTest, StringIgnoresFurtherArgumentsUnlessTheFirstIsAString) {
    EXPECT_EQ(Text("string", {Num(5), Str("x"), Num(1)}), "5");
    // With no values after it the string is returned as it stands, placeholder included.
    EXPECT_EQ(Text("string", {Str("{0}")}), "{0}");
    // No arguments at all gives an empty string here, where the builtins in
    // ShortCallsLeaveTheResultUndefined give undefined. That is why "string" is absent from the
    // list there.
    EXPECT_EQ(Text("string", {}), "");
}

TEST_F(StringTest, StringOfUnsetRaises) {
    // A default-built RValue is unset, which differs from Undef(): the latter prints as
    // "undefined", the former raises and leaves the result undefined.
    RValue r = Call("string", {RValue()});
    EXPECT_EQ(RaisedError(), "STRING argument is unset");
    EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED));
}

TEST_F(StringTest, Placeholders) {
    struct Case {
        const char* format;
        std::vector<const char*> values;
        const char* expected;
    };
    // A placeholder is a brace, a plain decimal number and a closing brace. A number with no value
    // behind it, a leading zero, a sign, a blank or a missing brace leaves the text as it is. In
    // "{{0}}" the inner part is replaced and the outer braces stay. Inserted text is not scanned
    // again, so "{0}" filled with "{1}" stays "{1}" although a value 1 exists. "{10}" picks the
    // eleventh value and is not read as "{1}" followed by "0}".
    const Case cases[] = {
        {"{0}-{1}", {"a", "b"}, "a-b"},
        {"{1}{0}{1}", {"a", "b"}, "bab"},
        {"x{2}y", {"a", "b"}, "x{2}y"},
        {"{0}{0}", {"a"}, "aa"},
        {"{{0}}", {"a"}, "{a}"},
        {"{00} {0", {"a"}, "{00} {0"},
        {"{-0} { 0} {}", {"a"}, "{-0} { 0} {}"},
        {"{0}", {"{1}", "x"}, "{1}"},
        {"\xc3\xa9{0}\xc3\xbc{1}", {"\xe2\x82\xac", ""}, "\xc3\xa9\xe2\x82\xac\xc3\xbc"},
        {"", {"a"}, ""},
        {"no braces", {"a"}, "no braces"},
        {"{10}{1}", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "K"}, "Kb"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args{Str(c.format)};
        for (const char* v : c.values) args.push_back(Str(v));
        EXPECT_EQ(Text("string", std::move(args)), c.expected) << c.format;
        std::vector<std::string> values(c.values.begin(), c.values.end());
        // The same case goes straight to the function below the builtin, which takes ready-made
        // strings and a count. A failure in just one of the two checks tells the argument handling
        // apart from the placeholder scan.
        EXPECT_EQ(String_FormatPlaceholders(c.format, values.data(), values.size()), c.expected) << c.format;
    }
    // With a count of 0 the value pointer may be null, as no value is read.
    EXPECT_EQ(String_FormatPlaceholders("{0}", nullptr, 0), "{0}");
    // Substitutes are the texts of any value.
    EXPECT_EQ(Text("string", {Str("{0}|{1}|{2}"), Num(0.5), Undef(), Bool(1)}), "0.50|undefined|1");
}

TEST_F(StringTest, PlaceholdersFromOneThousandOnAreWhole) {
    std::vector<RValue> args{Str("{1000}|{999}|{0}|{1001}")};
    // The loop includes 1000, which makes 1001 values numbered 0 to 1000. Each is twice its own
    // number, so "{1000}" must give 2000 and a mixed-up index shows. "{1001}" is one past the last
    // value and stays as written.
    for (int i = 0; i <= 1000; ++i) args.push_back(Num(i * 2));
    EXPECT_EQ(Text("string", std::move(args)), "2000|1998|0|{1001}");
}

TEST_F(StringTest, PlaceholderOfARefusedKindRaisesAndGivesNothing) {
    int dummy = 0;
    // The refused pointer contributes an empty text and formatting goes on: "a" + "" + "b" + "c".
    // The result is still a string although an error was raised.
    EXPECT_EQ(Text("string", {Str("a{0}b{1}"), Ptr(&dummy), Str("c")}), "abc");
    // The message counts arguments from 1 with the format string as the first, so the value for
    // "{0}" is argument 2. The string_ext messages below count from 0.
    EXPECT_EQ(RaisedError(), "string argument 2 incorrect type (ptr) expecting a String (ZVGS)");
}

TEST_F(StringTest, StringExt) {
    RValue values = ArrayValue({1.5, 0});
    RValue_SetString(&values.arr->items[1], "two");
    // The array takes the place of the trailing arguments: "{1}" is "two", "{0}" is 1.5 printed as
    // "1.50", and "{2}" lies past the two elements and stays.
    EXPECT_EQ(Text("string_ext", {Str("{1}:{0}:{2}"), values}), "two:1.50:{2}");
    EXPECT_EQ(Text("string_ext", {Str("{0}"), ArrayValue({})}), "{0}");

    // The format must really be a string here. A number is refused with undefined as the result,
    // where "string" would have converted it.
    RValue r = Call("string_ext", {Num(1), values});
    EXPECT_EQ(RaisedError(), "string_ext :: argument 0 is not a string");
    EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED));
    r = Call("string_ext", {Str("{0}"), Str("x")});
    EXPECT_EQ(RaisedError(), "string_ext :: argument 1 is not an array");
    EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED));
}

TEST_F(StringTest, StringFormat) {
    struct Case {
        double value;
        int total;
        int decimals;
        const char* expected;
    };
    // The total is the room before the decimal point. With decimals above 0 the full width is
    // total + decimals + 1, so 4 and 2 give 7 characters, "   3.14"; with 0 decimals there is no
    // point and the width is 4. A negative total or negative decimals act as 0, and a number too
    // long for its width is printed whole: 12345.7 has seven characters where four were asked for.
    const Case cases[] = {
        {3.14159, 4, 2, "   3.14"},
        {3.14159, 4, 0, "   3"},
        {2.5, 0, 0, "2"},  // ties to even, as the C library rounds
        {-2.25, 1, 1, "-2.2"},
        {1.5, -3, 1, "1.5"},
        {1.5, 2, -1, " 2"},
        {12345.678, 2, 1, "12345.7"},
        {kNaN, 5, 0, "  nan"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text("string_format", {Num(c.value), Num(c.total), Num(c.decimals)}), c.expected) << c.value;
    // A string passes through without the other arguments being read.
    EXPECT_EQ(Text("string_format", {Str("abc"), Ptr(nullptr), Ptr(nullptr)}), "abc");
    // Null pointers stand in the number arguments, so an attempt to read them as numbers could
    // show up as a raised error.
    EXPECT_EQ(RaisedError(), "");
}

TEST_F(StringTest, StringFormatKeepsLongResultsWhole) {
    // The width is 300 + 2 + 1 = 303, made of 299 blanks and the four characters of "1.00".
    const std::string wide = Text("string_format", {Num(1), Num(300), Num(2)});
    EXPECT_EQ(wide, std::string(299, ' ') + "1.00");
    // 1e300 has 301 digits before the point, so with the point and three decimals the text is 305
    // characters long. The 400-byte buffer below holds that with its terminator.
    const std::string huge = Text("string_format", {Num(1e300), Num(0), Num(3)});
    char expected[400];
    std::snprintf(expected, sizeof expected, "%.3f", 1e300);
    EXPECT_EQ(huge, expected);
    EXPECT_GT(huge.size(), 300u);
    const std::string fine = Text("string_format", {Num(0.5), Num(1), Num(400)});
    // "0", the point and 400 decimals make 402 characters.
    EXPECT_EQ(fine.size(), 402u);
    EXPECT_EQ(fine.substr(0, 5), "0.500");
    EXPECT_EQ(RaisedError(), "");
    // A width no string can hold is refused rather than cut.
    EXPECT_EQ(Text("string_format", {Num(1), Num(2147483647), Num(2147483647)}), "");
    // The width asked for is 2147483647 + 2147483647 + 1 = 4294967295, more than a signed 32-bit
    // int can hold. The call raises and its result is an empty string, not undefined.
    EXPECT_EQ(RaisedError(), "string_format :: result too long");
}

// ---------------------------------------------------------------------------
// Character and byte access

TEST_F(StringTest, CharacterAndByteAccess) {
    // By character: h 1, é 2, l 3, l 4, o 5. By byte: h 1, C3 2, A9 3, l 4, l 5, o 6. The two
    // countings part after the second position, which is what the cases below rely on.
    const char* hello = "h\xc3\xa9llo";  // 5 characters, 6 bytes
    struct Case {
        const char* name;
        const char* text;
        int pos;
        double expected;
    };
    // Positions count from 1, and string_ord_at reads anything below 1 as 1. One past the last
    // character it gives 0, the terminator, and beyond that -1: for the five characters here, 6
    // gives 0 and 7 gives -1. string_byte_at clamps at both ends instead, so position 100 gives
    // the last byte; an empty text gives 0.
    const Case numbers[] = {
        {"string_ord_at", hello, 1, 'h'},
        {"string_ord_at", hello, 0, 'h'},
        {"string_ord_at", hello, -5, 'h'},
        {"string_ord_at", hello, 2, 0xE9},
        {"string_ord_at", hello, 5, 'o'},
        {"string_ord_at", hello, 6, 0},
        {"string_ord_at", hello, 7, -1},
        {"string_ord_at", "\xf0\x9f\x98\x80", 1, 0x1F600},
        {"string_ord_at", "\xe2\x82\xac", 1, 0x20AC},
        {"string_ord_at", "", 1, 0},
        {"string_ord_at", "", 2, -1},
        {"string_byte_at", hello, 2, 0xC3},
        {"string_byte_at", hello, 3, 0xA9},
        {"string_byte_at", hello, 0, 'h'},
        {"string_byte_at", hello, 6, 'o'},
        {"string_byte_at", hello, 100, 'o'},
        {"string_byte_at", "", 1, 0},
    };
    for (const Case& c : numbers)
        EXPECT_EQ(Number(c.name, {Str(c.text), Num(c.pos)}), c.expected) << c.name << " " << c.pos;

    // This local type hides the TextCase of the surrounding namespace for the rest of this test.
    struct TextCase {
        int pos;
        const char* expected;
    };
    // string_char_at answers with an empty string at 6 and at 7 alike; string_ord_at is the one
    // that tells the two apart.
    const TextCase chars[] = {{0, "h"}, {-3, "h"}, {1, "h"}, {2, "\xc3\xa9"}, {5, "o"}, {6, ""}, {7, ""}};
    for (const TextCase& c : chars) EXPECT_EQ(Text("string_char_at", {Str(hello), Num(c.pos)}), c.expected) << c.pos;
    EXPECT_EQ(Text("string_char_at", {Str("a\xf0\x9f\x98\x80z"), Num(2)}), "\xf0\x9f\x98\x80");
    // A fractional position is truncated.
    EXPECT_EQ(Text("string_char_at", {Str(hello), Num(2.9)}), "\xc3\xa9");

    EXPECT_EQ(Number("string_length", {Str(hello)}), 5);
    EXPECT_EQ(Number("string_length", {Str("")}), 0);
    // One byte, four bytes and three bytes: eight bytes that count as three characters.
    EXPECT_EQ(Number("string_length", {Str("a\xf0\x9f\x98\x80\xe2\x82\xac")}), 3);
    EXPECT_EQ(Number("string_length", {Num(0.5)}), 4);  // the text "0.50"
    EXPECT_EQ(Number("string_byte_length", {Str(hello)}), 6);
    EXPECT_EQ(Number("string_byte_length", {Str("")}), 0);
}

TEST_F(StringTest, SetByteAt) {
    // The low eight bits are stored: 0x141 & 0xFF = 0x41, which is "A".
    EXPECT_EQ(Text("string_set_byte_at", {Str("abc"), Num(2), Num(0x141)}), "aAc");
    EXPECT_EQ(RaisedError(), "");
    // Writing 0 puts a terminator in the middle, so the text ends before the second byte.
    EXPECT_EQ(Text("string_set_byte_at", {Str("abc"), Num(2), Num(0)}), "a");
    // No UTF-8 check: the byte goes in as it is.
    EXPECT_EQ(Text("string_set_byte_at", {Str("h\xc3\xa9"), Num(3), Num(0xA8)}), "h\xc3\xa8");
    // Unlike string_byte_at, this builtin does not clamp. A position below 1 or past the last byte
    // raises and returns the text unchanged; 4, the place of the terminator of "abc", is already
    // refused.
    for (int pos : {0, -1, 4, 100}) {
        EXPECT_EQ(Text("string_set_byte_at", {Str("abc"), Num(pos), Num(65)}), "abc") << pos;
        EXPECT_EQ(RaisedError(), "string_set_byte_at : index beyond end of string") << pos;
    }
}

// ---------------------------------------------------------------------------
// Searching

TEST_F(StringTest, Searching) {
    struct Case {
        const char* name;
        const char* sub;
        const char* text;
        int start;  // used by the _ext forms only
        double expected;
    };
    const char* banana = "banana";
    // The literal is split because "a" is a hexadecimal digit: written in one piece, the escape
    // \xa9 would run on and take the "a" in.
    const char* accents = "\xc3\xa9" "a\xc3\xa9";  // é a é
    // Results are 1-based character positions, 0 for not found. In "banana" the "a" stands at 2, 4
    // and 6. string_pos_ext looks from the start onwards, with 0 acting as 1 but -1 finding
    // nothing. string_last_pos_ext takes the last match that begins at or before the start, so "a"
    // with start 5 gives 4. An empty search text gives 1 forwards, the text's length backwards,
    // and length + 1 when the forward start is past the end. string_count counts overlapping
    // matches: "aa" is found at 1, 2 and 3 of "aaaa".
    const Case cases[] = {
        {"string_pos", "", "abc", 0, 1},
        {"string_pos", "", "", 0, 1},
        {"string_pos", "b", "abc", 0, 2},
        {"string_pos", "a", accents, 0, 2},
        {"string_pos", "\xc3\xa9", accents, 0, 1},
        {"string_pos", "ana", banana, 0, 2},
        {"string_pos", "x", banana, 0, 0},
        {"string_pos", "abcd", "abc", 0, 0},
        {"string_pos", "bc", "abc", 0, 2},
        {"string_pos_ext", "a", banana, 3, 4},
        {"string_pos_ext", "a", banana, 0, 2},
        {"string_pos_ext", "a", banana, 1, 2},
        {"string_pos_ext", "a", banana, 6, 6},
        {"string_pos_ext", "a", banana, 7, 0},
        {"string_pos_ext", "a", banana, -1, 0},
        {"string_pos_ext", "", "abc", 10, 4},
        {"string_pos_ext", "\xc3\xa9", accents, 2, 3},
        {"string_last_pos", "a", banana, 0, 6},
        {"string_last_pos", "ana", banana, 0, 4},
        {"string_last_pos", "b", banana, 0, 1},
        {"string_last_pos", "x", banana, 0, 0},
        {"string_last_pos", "", "abc", 0, 3},
        {"string_last_pos", "", "", 0, 0},
        {"string_last_pos", "\xc3\xa9", accents, 0, 3},
        {"string_last_pos", "abcd", "abc", 0, 0},
        {"string_last_pos_ext", "a", banana, 5, 4},
        {"string_last_pos_ext", "a", banana, 6, 6},
        {"string_last_pos_ext", "a", banana, 100, 6},
        {"string_last_pos_ext", "ana", banana, 100, 4},
        {"string_last_pos_ext", "a", banana, 0, 0},
        {"string_last_pos_ext", "b", banana, 0, 0},
        {"string_last_pos_ext", "b", banana, 1, 1},
        {"string_last_pos_ext", "a", banana, 1, 0},
        {"string_last_pos_ext", "a", banana, -2, 0},
        {"string_last_pos_ext", "\xc3\xa9", accents, 2, 1},
        {"string_count", "aa", "aaaa", 0, 3},
        {"string_count", "", "h\xc3\xa9llo", 0, 5},
        {"string_count", "\xc3\xa9", "\xc3\xa9\xc3\xa9x\xc3\xa9", 0, 3},
        {"string_count", "x", "", 0, 0},
        {"string_count", "ana", banana, 0, 2},
        {"string_count", "abcd", "abc", 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args{Str(c.sub), Str(c.text)};
        // The name decides the number of arguments: the forms with "_ext" take the start as a
        // third one, and for the others c.start is left out.
        if (std::strstr(c.name, "_ext") != nullptr) args.push_back(Num(c.start));
        EXPECT_EQ(Number(c.name, std::move(args)), c.expected) << c.name << "(\"" << c.sub << "\", \"" << c.text
                                                               << "\", " << c.start << ")";
    }
}

TEST_F(StringTest, StartsAndEndsWith) {
    struct Case {
        const char* name;
        const char* text;
        const char* part;
        bool expected;
    };
    // The text comes first and the part second, the reverse of string_pos. An empty part matches
    // at both ends, and a part longer than the text does not match.
    const Case cases[] = {
        {"string_starts_with", "h\xc3\xa9llo", "h\xc3\xa9", true},
        {"string_starts_with", "h\xc3\xa9", "h\xc3\xa9llo", false},
        {"string_starts_with", "abc", "", true},
        {"string_starts_with", "", "", true},
        {"string_starts_with", "abc", "b", false},
        {"string_ends_with", "abc", "bc", true},
        {"string_ends_with", "abc", "abcd", false},
        {"string_ends_with", "abc", "", true},
        {"string_ends_with", "abc", "ab", false},
    };
    for (const Case& c : cases) {
        // Call is used directly because the result is a bool, which the kind check in Number would
        // reject. The truth value is then read from the number field as 1 or 0.
        RValue r = Call(c.name, {Str(c.text), Str(c.part)});
        EXPECT_EQ(r.Kind(), uint32_t(VALUE_BOOL)) << c.name;
        EXPECT_EQ(r.real, c.expected ? 1.0 : 0.0) << c.name << " " << c.text << " " << c.part;
    }
}

// ---------------------------------------------------------------------------
// Copying and editing

TEST_F(StringTest, CopyDeleteInsertRepeat) {
    const char* hello = "h\xc3\xa9llo";
    struct Case {
        const char* name;
        const char* a;
        const char* b;  // the text of string_insert; unused otherwise
        int pos;
        int count;
        const char* expected;
    };
    // A position below 1 means something different to each builtin: string_copy and string_insert
    // treat it as 1, string_delete leaves the text alone. Counts running past the end are cut
    // there, and a count of 0 or less copies or deletes nothing. string_insert takes the new text
    // first and appends it when the position is past the end. Positions and counts are characters:
    // deleting 2 at position 2 of "héllo" removes "é" and "l", three bytes, and leaves "hlo".
    const Case cases[] = {
        {"string_copy", hello, nullptr, 0, 2, "h\xc3\xa9"},
        {"string_copy", hello, nullptr, 1, 2, "h\xc3\xa9"},
        {"string_copy", hello, nullptr, -4, 1, "h"},
        {"string_copy", hello, nullptr, 2, 3, "\xc3\xa9ll"},
        {"string_copy", hello, nullptr, 4, 100, "lo"},
        {"string_copy", hello, nullptr, 6, 1, ""},
        {"string_copy", hello, nullptr, 7, 1, ""},
        {"string_copy", hello, nullptr, 1, 0, ""},
        {"string_copy", hello, nullptr, 1, -1, ""},
        {"string_delete", hello, nullptr, 0, 2, hello},
        {"string_delete", hello, nullptr, -1, 2, hello},
        {"string_delete", hello, nullptr, 1, 1, "\xc3\xa9llo"},
        {"string_delete", hello, nullptr, 2, 2, "hlo"},
        {"string_delete", hello, nullptr, 1, 100, ""},
        {"string_delete", hello, nullptr, 5, 9, "h\xc3\xa9ll"},
        {"string_delete", hello, nullptr, 6, 1, hello},
        {"string_delete", hello, nullptr, 9, 1, hello},
        {"string_delete", hello, nullptr, 3, 0, hello},
        {"string_delete", hello, nullptr, 3, -2, hello},
        {"string_insert", "X", hello, 0, 0, "Xh\xc3\xa9llo"},
        {"string_insert", "X", hello, 1, 0, "Xh\xc3\xa9llo"},
        {"string_insert", "X", hello, 3, 0, "h\xc3\xa9Xllo"},
        {"string_insert", "X", hello, 6, 0, "h\xc3\xa9lloX"},
        {"string_insert", "X", hello, 100, 0, "h\xc3\xa9lloX"},
        {"string_insert", "", hello, 2, 0, hello},
        {"string_insert", "\xe2\x82\xac", "", 5, 0, "\xe2\x82\xac"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        // A second text marks a string_insert case, whose arguments are text, text, position. The
        // other two builtins take text, position, count.
        if (c.b != nullptr)
            args = {Str(c.a), Str(c.b), Num(c.pos)};
        else
            args = {Str(c.a), Num(c.pos), Num(c.count)};
        EXPECT_EQ(Text(c.name, std::move(args)), c.expected) << c.name << " " << c.pos << " " << c.count;
    }
    EXPECT_EQ(Text("string_repeat", {Str("ab"), Num(3)}), "ababab");
    EXPECT_EQ(Text("string_repeat", {Str("\xc3\xa9"), Num(2)}), "\xc3\xa9\xc3\xa9");
    EXPECT_EQ(Text("string_repeat", {Str("ab"), Num(1)}), "ab");
    EXPECT_EQ(Text("string_repeat", {Str("ab"), Num(0)}), "");
    EXPECT_EQ(Text("string_repeat", {Str("ab"), Num(-2)}), "");
    // A large count is fine when there is nothing to repeat: the length stays 0 and no error is
    // raised.
    EXPECT_EQ(Text("string_repeat", {Str(""), Num(1000000)}), "");
    EXPECT_EQ(RaisedError(), "");
}

TEST_F(StringTest, RepeatBeyondAStringsLengthRaises) {
    // Three bytes 2147483647 times would be 6442450941 bytes. The call raises and gives an empty
    // string.
    EXPECT_EQ(Text("string_repeat", {Str("abc"), Num(2147483647)}), "");
    EXPECT_EQ(RaisedError(), "string_repeat :: result too long");
}

TEST_F(StringTest, Replace) {
    struct Case {
        const char* text;
        const char* search;
        const char* replacement;
        const char* first;
        const char* all;
    };
    // Matches are taken from left to right without overlap, so "aaa" holds one "aa" and becomes
    // "ba", where string_count would count two. The replacement is not searched again: "a" to "aa"
    // in "ab" gives "aab" and ends. An empty search text changes nothing. In "aab" the search for
    // "ab" fails at the first "a" and must try again from the second.
    const Case cases[] = {
        {"aXbXc", "X", "--", "a--bXc", "a--b--c"},
        {"aaa", "aa", "b", "ba", "ba"},
        {"abc", "", "z", "abc", "abc"},
        {"ab", "a", "aa", "aab", "aab"},
        {"abab", "ab", "ab!", "ab!ab", "ab!ab!"},
        {"\xc3\xa9x\xc3\xa9", "\xc3\xa9", "e", "ex\xc3\xa9", "exe"},
        {"abc", "x", "y", "abc", "abc"},
        {"a", "abc", "x", "a", "a"},
        {"", "a", "b", "", ""},
        {"xyz", "xyz", "", "", ""},
        {"aab", "ab", "-", "a-", "a-"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text("string_replace", {Str(c.text), Str(c.search), Str(c.replacement)}), c.first) << c.text;
        EXPECT_EQ(Text("string_replace_all", {Str(c.text), Str(c.search), Str(c.replacement)}), c.all) << c.text;
    }
    // Any value's text is searched and replaced.
    EXPECT_EQ(Text("string_replace_all", {Num(1.5), Str("."), Str(",")}), "1,50");
}

TEST_F(StringTest, HashToNewlineAndFilters) {
    // "#" becomes a carriage return and a line feed, and a backslash right before it is dropped
    // and keeps the "#". Any other backslash stays: in two backslashes and "#" the first is kept
    // and the second belongs to the "#". The filters keep ASCII letters and digits, so "é" and the
    // Arabic digit are dropped. The number -12.5 is filtered as its text "-12.50", which leaves
    // "1250".
    const TextCase cases[] = {
        {"string_hash_to_newline", [] { return std::vector<RValue>{Str("a#b")}; }, "a\r\nb"},
        {"string_hash_to_newline", [] { return std::vector<RValue>{Str("a\\#b")}; }, "a#b"},
        {"string_hash_to_newline", [] { return std::vector<RValue>{Str("##")}; }, "\r\n\r\n"},
        {"string_hash_to_newline", [] { return std::vector<RValue>{Str("\\n\\")}; }, "\\n\\"},
        {"string_hash_to_newline", [] { return std::vector<RValue>{Str("\\\\#")}; }, "\\#"},
        {"string_hash_to_newline", [] { return std::vector<RValue>{Str("\\##")}; }, "#\r\n"},
        {"string_hash_to_newline", [] { return std::vector<RValue>{Str("\xc3\xa9#")}; }, "\xc3\xa9\r\n"},
        {"string_letters", [] { return std::vector<RValue>{Str("a1\xc3\xa9-B2 z")}; }, "aBz"},
        {"string_digits", [] { return std::vector<RValue>{Str("a1\xc3\xa9-B2 \xd9\xa3")}; }, "12"},
        {"string_lettersdigits", [] { return std::vector<RValue>{Str("a1\xc3\xa9-B2_")}; }, "a1B2"},
        {"string_digits", [] { return std::vector<RValue>{Num(-12.5)}; }, "1250"},
        {"string_letters", [] { return std::vector<RValue>{Str("")}; }, ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(Text(c.name, c.args()), c.expected) << c.name;
}

// ---------------------------------------------------------------------------
// Case mapping

class CaseMappingTest : public StringTest {
protected:
    void SetUp() override {
        StringTest::SetUp();
        // getenv returns a pointer into the environment, which the setenv below may overwrite, so
        // the value is copied into a std::string first.
        const char* old = std::getenv("LC_ALL");
        // Unset and set-but-empty are different states. The flag records which it was, so that
        // TearDown removes the variable again instead of leaving an empty one behind.
        hadLcAll_ = old != nullptr;
        if (hadLcAll_) oldLcAll_ = old;
        // The user's locale: one whose case mapping covers these letters.
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    // The variable belongs to the whole process, so it is put back for the tests that run later.
    // GoogleTest calls this even when an ASSERT has ended the test body early.
    void TearDown() override {
        if (hadLcAll_)
            setenv("LC_ALL", oldLcAll_.c_str(), 1);
        else
            unsetenv("LC_ALL");
        StringTest::TearDown();
    }
    bool hadLcAll_ = false;
    // Meaningful only while hadLcAll_ is true.
    std::string oldLcAll_;
};

TEST_F(CaseMappingTest, MatchesPythonUpperAndLower) {
    const std::string upper = Text("string_upper", {Str(kCaseText)});
    const std::string lower = Text("string_lower", {Str(kCaseText)});
    EXPECT_EQ(upper, kCaseUpper);
    EXPECT_EQ(lower, kCaseLower);
    // Find the first differing character when they do differ.
    const char* a = upper.c_str();
    const char* b = kCaseUpper;
    // Both texts are walked one character at a time, by decoded value, until they differ or one of
    // them ends.
    while (*a != 0 && *b != 0 && UTF8_Peek(a) == UTF8_Peek(b)) {
        a = UTF8_Next(a);
        b = UTF8_Next(b);
    }
    // When the texts are equal both pointers have reached the terminator and 0 is compared with 0.
    // Otherwise the offset tells where the result leaves the table. Just the upper-case text is
    // narrowed down this way; a difference in lower case shows in the full comparison above.
    EXPECT_EQ(UTF8_Peek(a), UTF8_Peek(b)) << "upper: first difference at byte " << (a - upper.c_str());
}

TEST_F(CaseMappingTest, MixedScriptsAndCodePointsAboveTheBasicPlane) {
    // ASCII, Latin-1 and Cyrillic capitals.
    EXPECT_EQ(Text("string_lower", {Str("AbC \xc3\x80\xc3\x89 \xd0\x96\xd0\xaf")}),
              "abc \xc3\xa0\xc3\xa9 \xd0\xb6\xd1\x8f");
    EXPECT_EQ(Text("string_upper", {Str("abc \xc3\xa0\xc3\xa9 \xd0\xb6\xd1\x8f")}),
              "ABC \xc3\x80\xc3\x89 \xd0\x96\xd0\xaf");
    // U+10400 has a lower-case form (U+10428), but code points above U+FFFF
    // pass through unchanged.
    EXPECT_EQ(Text("string_lower", {Str("\xf0\x90\x90\x80")}), "\xf0\x90\x90\x80");
    // U+10428 is the lower-case partner of the code point above, and it too comes back as it was.
    EXPECT_EQ(Text("string_upper", {Str("\xf0\x90\x90\xa8")}), "\xf0\x90\x90\xa8");
    EXPECT_EQ(Text("string_upper", {Str("")}), "");
}

TEST_F(CaseMappingTest, TheProcessLocaleStaysC) {
    // An ASSERT, because the comparison at the end would say nothing about the two calls if the
    // locale were not "C" to begin with.
    ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    // The results are dropped; what counts is whether the calls leave another locale behind.
    Text("string_upper", {Str("\xc3\xa9")});
    Text("string_lower", {Str("\xc3\x89")});
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    char number[16];
    // printf takes its decimal point from the current locale, so a changed one could turn this
    // into "1,5" and spoil number formatting elsewhere in the process.
    std::snprintf(number, sizeof number, "%.1f", 1.5);
    EXPECT_STREQ(number, "1.5");
}

// ---------------------------------------------------------------------------
// Argument errors and short calls

TEST_F(StringTest, WrongKindArgumentsRaiseTheFetcherMessage) {
    int dummy = 0;
    // The refused argument raises, yet the result is still a number, 0. Compare the short calls
    // below, which leave it undefined.
    EXPECT_EQ(Number("string_length", {Ptr(&dummy)}), 0);
    EXPECT_EQ(RaisedError(), "string_length argument 1 incorrect type (ptr) expecting a String (ZVGS)");
    EXPECT_EQ(Text("string_copy", {Str("abc"), Num(1), Ptr(&dummy)}), "");
    EXPECT_NE(RaisedError(), "");
    // The search text is valid and the text is not, so the message has to name argument 2.
    EXPECT_EQ(Number("string_pos", {Str("b"), Kind(VALUE_NULL)}), 0);
    EXPECT_EQ(RaisedError(), "string_pos argument 2 incorrect type (null) expecting a String (ZVGS)");
}

TEST_F(StringTest, ShortCallsLeaveTheResultUndefined) {
    // A builtin added here must need at least one argument, as each name is called with none.
    const char* names[] = {"string_ext",        "string_format",        "string_length",   "string_byte_length",
                           "string_char_at",    "string_ord_at",        "string_byte_at",  "string_set_byte_at",
                           "string_pos",        "string_pos_ext",       "string_last_pos", "string_last_pos_ext",
                           "string_count",      "string_starts_with",   "string_ends_with", "string_copy",
                           "string_delete",     "string_insert",        "string_replace",  "string_replace_all",
                           "string_repeat",     "string_lower",         "string_upper",    "string_letters",
                           "string_digits",     "string_lettersdigits", "string_hash_to_newline"};
    for (const char* name : names) {
        RValue r = Call(name, {});
        EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED)) << name;
    }
}

// ---------------------------------------------------------------------------
// UTF-8 functions

TEST(Utf8, EncodeAndDecodeAtTheLengthBoundaries) {
    struct Case {
        uint32_t cp;
        const char* bytes;
    };
    // The code points sit on both sides of each change of length: 0x7F and 0x80 for one and two
    // bytes, 0x7FF and 0x800 for two and three, 0xFFFF and 0x10000 for three and four, with
    // 0x10FFFF as the last valid one.
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7f"},
        {0x80, "\xc2\x80"},
        {0xE9, "\xc3\xa9"},
        {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0x20AC, "\xe2\x82\xac"},
        {0xFFFF, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x1F600, "\xf0\x9f\x98\x80"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
    };
    for (const Case& c : cases) {
        char buf[8] = {};
        char* w = buf;
        // UTF8_Encode moves w past the bytes it writes and the checks below use w - buf as the
        // length. The longest form takes 4 of the 8 bytes.
        UTF8_Encode(w, c.cp);
        EXPECT_EQ(std::string(buf, w), c.bytes) << std::hex << c.cp;
        EXPECT_EQ(UTF8_EncodedLength(c.cp), w - buf);
        const char* r = c.bytes;
        // UTF8_Peek leaves r in place and UTF8_Decode moves it on, so peeking has to come first
        // for both to read the same character.
        EXPECT_EQ(UTF8_Peek(r), c.cp);
        EXPECT_EQ(UTF8_Decode(r), c.cp);
        EXPECT_EQ(r, c.bytes + std::strlen(c.bytes));
        EXPECT_EQ(UTF8_Length(c.bytes), 1);
    }
    // Continuation bits are not checked: the first byte decides.
    EXPECT_EQ(UTF8_Peek("\xc3\x41"), ((0xC3u & 0x1F) << 6) | (0x41 & 0x3F));
    // 0xC3 announces two bytes, so the "A" is swallowed as the second one: the value is 3 << 6 | 1
    // = 0xC1, and stepping moves past both.
    EXPECT_EQ(UTF8_CharBytes("\xc3\x41"), 2);
}

TEST(Utf8, CharactersCutShortByTheTerminator) {
    struct Case {
        const char* text;
        int bytes;
        uint32_t cp;
    };
    // When the terminator comes before the announced length, the character consists of the bytes
    // that are there and its value is the first byte alone: E2 82 counts as two bytes with the
    // value 0xE2. On an empty text nothing is consumed and the pointer stays.
    const Case cases[] = {
        {"\xe2\x82", 2, 0xE2},
        {"\xe2", 1, 0xE2},
        {"\xf0\x9f\x98", 3, 0xF0},
        {"\xc3", 1, 0xC3},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UTF8_CharBytes(c.text), c.bytes) << c.bytes;
        EXPECT_EQ(UTF8_Peek(c.text), c.cp);
        const char* p = c.text;
        UTF8_Decode(p);
        EXPECT_EQ(p, c.text + c.bytes);
        EXPECT_EQ(UTF8_Next(c.text), c.text + c.bytes);
    }
}

TEST(Utf8, WhiteSpace) {
    // Code points without visible width such as 0x200D, 0x2060 and 0xFEFF count as white space
    // here, as does 0x180E.
    const uint32_t white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x180E, 0x2000,
                              0x2005, 0x200D, 0x2028, 0x2029, 0x202F, 0x205F, 0x2060, 0x3000, 0xFEFF};
    // Mostly direct neighbours of the white ones, to catch a range that is one too wide: 0x84 and
    // 0x86 surround 0x85, and 0x200E follows 0x200D.
    const uint32_t other[] = {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x167F, 0x1681, 0x180D,
                              0x180F, 0x1FFF, 0x200E, 0x2027, 0x202A, 0x202E, 0x2061, 0x2FFF, 0x3001, 0xFEFE};
    for (uint32_t cp : white) {
        char buf[8] = {};
        char* w = buf;
        UTF8_Encode(w, cp);
        EXPECT_TRUE(UTF8_IsWhiteSpace(buf)) << std::hex << cp;
    }
    for (uint32_t cp : other) {
        // The zeroed buffer also supplies the terminator after the encoded character. For code
        // point 0 the text is simply empty, which must not count as white space.
        char buf[8] = {};
        char* w = buf;
        UTF8_Encode(w, cp);
        EXPECT_FALSE(UTF8_IsWhiteSpace(buf)) << std::hex << cp;
    }
}

TEST(Utf8, Compare) {
    struct Case {
        const char* a;
        const char* b;
        int n;
        int expected;
    };
    // The result is the difference of the first two characters that differ, in code points and not
    // in bytes: "é" against "e" gives 0xE9 - 0x65 = 132. An ended text supplies 0, so "" against
    // "a" gives -97. A count of 10 on equal three-letter texts stops at the terminator.
    const Case compareN[] = {
        {"ab", "ac", 0, 0},  // n 0 compares the first pair all the same
        {"b", "a", 0, 1},
        {"ab", "ac", 1, 0},
        {"ab", "ac", 2, -1},
        {"abc", "abc", 10, 0},
        {"", "", 5, 0},
        {"a", "", 3, 'a'},
        {"", "a", 3, -'a'},
        {"\xc3\xa9", "e", 1, 0xE9 - 'e'},
    };
    for (const Case& c : compareN) EXPECT_EQ(UTF8_CompareN(c.a, c.b, c.n), c.expected) << c.a << " " << c.b;
    // Case is ignored when deciding whether two characters differ, but the difference returned is
    // that of the characters as written: "c" against "D" gives 99 - 68 = 31, though c comes before
    // d. The n field plays no part in these cases.
    const Case noCase[] = {
        {"ABC", "abc", 0, 0},
        {"abc", "ABD", 0, 'c' - 'D'},
        {"a", "", 0, 'a'},
        {"", "A", 0, -'A'},
        {"", "", 0, 0},
        {"Zebra", "zebra!", 0, -'!'},
    };
    for (const Case& c : noCase) EXPECT_EQ(UTF8_CompareNoCase(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(Utf8, FindLastOf) {
    const char* path = "dir/sub\\file";
    // The last match of either character wins: the slash is at offset 3 and the backslash at 7.
    EXPECT_EQ(UTF8_FindLastOf(path, '/', '\\'), path + 7);
    EXPECT_EQ(UTF8_FindLastOf(path, '/', '/'), path + 3);
    EXPECT_EQ(UTF8_FindLastOf(path, 'x', 'y'), nullptr);
    // The terminator itself can be found, so searching for 0 gives the end of the text.
    EXPECT_EQ(UTF8_FindLastOf(path, 0, 'x'), path + std::strlen(path));
    const char* accents = "\xc3\xa9/\xc3\xa9";
    // The slash follows the two bytes of the first "é", so its offset is 2.
    EXPECT_EQ(UTF8_FindLastOf(accents, '/', '/'), accents + 2);
    // Only 0..0x7F can be found: a high byte is a negative character.
    EXPECT_EQ(UTF8_FindLastOf(accents, static_cast<char>(0xC3), static_cast<char>(0xA9)), nullptr);
    EXPECT_EQ(UTF8_FindLastOf("", 'a', 'b'), nullptr);
    // The match is the very first character, so a backward search has to include the start of the
    // text.
    const char* one = "a";
    EXPECT_EQ(UTF8_FindLastOf(one, 'a', 'b'), one);
}

TEST(Utf8, LengthCountsWordsAtEveryAlignment) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing
    // length comes back on the next run.
    std::mt19937 rng(11);
    const std::vector<std::string> chunks = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", " "};
    for (int length = 0; length < 70; ++length) {
        std::string text;
        int64_t chars = 0;
        // Whole characters are appended, so the text can end up to 3 bytes longer than length. The
        // checks therefore use text.size().
        while (static_cast<int>(text.size()) < length) {
            text += chunks[rng() % chunks.size()];
            ++chars;
        }
        // Eight successive starting offsets cover each remainder modulo 8, so the count begins at
        // each alignment within an eight-byte word. The "x" padding lies before the pointer and
        // must not be counted.
        for (size_t shift = 0; shift < 8; ++shift) {
            std::string padded = std::string(shift, 'x') + text;
            EXPECT_EQ(UTF8_Length(padded.c_str() + shift), chars) << length << " at shift " << shift;
            // This form is given a byte count, while UTF8_Length finds the end by the terminator.
            EXPECT_EQ(UTF8_CountChars(padded.data() + shift, text.size()), chars);
        }
    }
}

// ---------------------------------------------------------------------------
// Property test on random byte strings

// A random byte string in a buffer of exactly its length plus the
// terminator, so that a read past the terminator shows under ASan. Bytes lean
// to lead and continuation bytes.
std::unique_ptr<char[]> RandomBytes(std::mt19937& rng, size_t& length) {
    // Between 0 and 23 bytes, so empty texts occur too. The length is handed back through the
    // reference.
    length = rng() % 24;
    std::unique_ptr<char[]> text(new char[length + 1]);
    // Besides lead and continuation bytes these are the characters the builtins treat specially,
    // such as braces, "#" and the backslash, and bytes like 0xF8 and 0xFF that appear in no valid
    // UTF-8.
    static const unsigned char kPicks[] = {'a', '{', '0', '}', '#', '\\', ' ', 0x80, 0xBF, 0xC3, 0xA9, 0xDF,
                                           0xE2, 0xEF, 0xF0, 0xF4, 0xF7, 0xF8, 0xFF, 0x9F};
    for (size_t i = 0; i < length; ++i) {
        // About half the bytes come from the list and the rest from 1 to 255. Neither source
        // yields 0, which would end the text before the length reported to the caller.
        unsigned char b = (rng() % 2) ? kPicks[rng() % sizeof kPicks] : static_cast<unsigned char>(1 + rng() % 255);
        text[i] = static_cast<char>(b);
    }
    text[length] = 0;
    return text;
}

TEST(Utf8Property, SteppingNeverPassesTheTerminator) {
    std::mt19937 rng(23);
    for (int round = 0; round < 20000; ++round) {
        size_t n = 0;
        auto owned = RandomBytes(rng, n);
        const char* s = owned.get();
        const char* end = s + n;

        // Walking: each step moves 1 to 4 bytes and lands on or before the end.
        int64_t steps = 0;
        int64_t leads = 0;
        for (const char* p = s; *p != 0;) {
            const char* next = UTF8_Next(p);
            ASSERT_GT(next, p);
            ASSERT_LE(next - p, 4);
            ASSERT_LE(next, end);
            ASSERT_EQ(UTF8_CharBytes(p), next - p);
            // Decoding moves its pointer, so it works on a copy that can be compared with the step
            // taken by UTF8_Next.
            const char* d = p;
            UTF8_Decode(d);
            ASSERT_EQ(d, next);
            // The answer is ignored; the call is made for the bytes it reads, which ASan watches.
            UTF8_IsWhiteSpace(p);
            p = next;
            ++steps;
        }
        for (size_t i = 0; i < n; ++i)
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++leads;
        // On malformed text the length and the number of steps can differ, which is why both are
        // counted. In C3 41 the step takes both bytes at once, yet neither is a continuation byte,
        // so the length is 2 after 1 step.
        EXPECT_EQ(UTF8_Length(s), leads);
        EXPECT_EQ(UTF8_Next(end), end);
        // Starts at -1 so that a call that never writes the count is noticed. Five steps more than
        // exist are asked for; the walk must stop at the end and report the steps really made.
        int64_t stepped = -1;
        EXPECT_EQ(UTF8_Advance(s, steps + 5, &stepped), end);
        EXPECT_EQ(stepped, steps);

        const char* found = UTF8_FindLastOf(s, '{', '#');
        if (found != nullptr) {
            ASSERT_GE(found, s);
            // Strictly before the end: neither character searched for is 0, so the terminator is
            // no match here.
            ASSERT_LT(found, end);
            // Decoded, not compared byte-wise: the first byte alone decides.
            const uint32_t cp = UTF8_Peek(found);
            EXPECT_TRUE(cp == '{' || cp == '#');
        }
        // The count is far above the 23 characters possible, so the terminator has to end the
        // comparison.
        EXPECT_EQ(UTF8_CompareN(s, s, 1000), 0);
        EXPECT_EQ(UTF8_CompareNoCase(s, s), 0);

        const std::string values[] = {"X", "\xc3"};
        const std::string formatted = String_FormatPlaceholders(s, values, 2);
        EXPECT_LE(formatted.size(), n);  // each substitute is shorter than its placeholder
        // The replacement is empty, so the result cannot grow whatever was found.
        const std::string replaced = String_Replace(s, "\xc3", "", true);
        EXPECT_LE(replaced.size(), n);
    }
}

TEST_F(StringTest, BuiltinsOnRandomByteStrings) {
    std::mt19937 rng(5);
    for (int round = 0; round < 3000; ++round) {
        size_t n = 0;
        auto owned = RandomBytes(rng, n);
        const char* s = owned.get();
        int64_t steps = 0;
        // The limit of 1000 is far beyond the longest text, so steps becomes the number of
        // characters as the stepping functions see them.
        UTF8_Advance(s, 1000, &steps);

        // The characters one by one put the text back together.
        std::string joined;
        for (int64_t i = 1; i <= steps; ++i) joined += Text("string_char_at", {Str(s), Num(double(i))});
        // An ASSERT, since the checks that follow depend on steps and positions agreeing.
        ASSERT_EQ(joined, s) << round;
        EXPECT_EQ(Text("string_char_at", {Str(s), Num(double(steps + 1))}), "");
        EXPECT_EQ(Number("string_ord_at", {Str(s), Num(double(steps + 1))}), 0);
        EXPECT_EQ(Number("string_ord_at", {Str(s), Num(double(steps + 2))}), -1);
        EXPECT_EQ(Text("string_copy", {Str(s), Num(1), Num(double(steps))}), s);
        EXPECT_EQ(Text("string_delete", {Str(s), Num(1), Num(double(steps))}), "");
        // Compared with UTF8_Length and not with steps, because the two part ways on malformed
        // bytes.
        EXPECT_EQ(Number("string_length", {Str(s)}), double(UTF8_Length(s)));

        // A found position points at the bytes searched for.
        const std::string sub(s + n / 2, n - n / 2 < 3 ? n - n / 2 : 3);
        // sub is up to three bytes from the middle of the text: of 7 bytes, those at offsets 3 to
        // 5. It may begin inside a character, so not being found is allowed and just a reported
        // position is checked.
        for (const char* name : {"string_pos", "string_last_pos"}) {
            const double pos = Number(name, {Str(sub.c_str()), Str(s)});
            if (pos > 0) {
                // Position 1 is the start of the text, hence one step fewer than the position.
                const char* at = UTF8_Advance(s, static_cast<int64_t>(pos) - 1);
                EXPECT_EQ(std::strncmp(at, sub.c_str(), sub.size()), 0) << name;
            }
        }
        // From here on the results are dropped. The helpers still check the kind, and under ASan
        // the calls show reads outside the exact-size buffer.
        Number("string_count", {Str(sub.c_str()), Str(s)});
        Text("string_upper", {Str(s)});
        Text("string_lower", {Str(s)});
        Text("string_hash_to_newline", {Str(s)});
        Text("string_lettersdigits", {Str(s)});
        // Positions run from 0 to 29, past the end of even the longest text, so the appending
        // branch is reached as well.
        Text("string_insert", {Str(s), Str(s), Num(double(rng() % 30))});
        Text("string_replace_all", {Str(s), Str(sub.c_str()), Str("<>")});
        // The random text serves as the format, so stray braces and cut characters meet the
        // placeholder scan, and again as one of the values.
        Text("string", {Str(s), Str("x"), Str(s)});
    }
}

}  // namespace

}  // namespace String_test
